// tessaly-cli geometry: shows what the VideoProcessor decides for an input frame with the given
// options (output size, crop, picture, aspects, deinterlacing, categories, warp factors), with the
// size constraints of the stored settings.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "engine/OutputConstraint.h"
#include "filters/VideoGeometry.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "model/ConverterSettings.h"
#include "platform/UserRegistry.h"

namespace tessaly::cli {

namespace {

// The limits are long long so that a parsed value is compared in the wide type, before it is
// narrowed to int32_t.
constexpr long long kInt32Max = std::numeric_limits<int32_t>::max();
constexpr long long kInt32Min = std::numeric_limits<int32_t>::min();

// Splits "a<sep>b<sep>..." into exactly `count` signed numbers within [minimum, kInt32Max].
bool parseNumbers(const std::string& text, char separator, size_t count, long long minimum,
                  std::vector<int32_t>& out) {
    // On a false return, out may hold the numbers read before the bad part, so callers use it only
    // on success.
    out.clear();
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        // At the last part end is npos and substr takes the rest of the text. For "1920x1080" with
        // 'x', the first round finds position 4, takes "1920" and moves start to 5; the second
        // finds no separator, takes "1080" and leaves the loop.
        std::string part = text.substr(start, end == std::string::npos ? end : end - start);
        long long value = 0;
        if (!parseInt(part, value) || value < minimum || value > kInt32Max)
            return false;
        out.push_back(int32_t(value));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The count is checked once at the end, which refuses too few and too many parts alike:
    // "1x2x3" yields three numbers where two are wanted. A true result therefore lets callers
    // index out up to count - 1.
    return out.size() == count;
}

// The maximum is inclusive and is checked before narrowing, so a huge number cannot wrap round to
// a valid choice. On failure value keeps what it had.
bool parseChoice(const std::string& text, unsigned long long maximum, uint32_t& value) {
    unsigned long long v = 0;
    if (!parseUnsigned(text, v) || v > maximum)
        return false;
    value = uint32_t(v);
    return true;
}

// The comparison is exact, so letter case matters here, unlike in the plan and convert options.
// The returned index is what ConverterSettings::outputFormat holds.
std::optional<uint32_t> formatIndex(const std::string& name) {
    for (uint32_t i = 0; i < kOutputFormatCount; ++i) {
        if (name == outputFormatText(i))
            return i;
    }
    return std::nullopt;
}

// The decoder's RGB24 output type for the frame: VIDEOINFOHEADER (square pixels), or
// VIDEOINFOHEADER2 when a picture aspect or the interlace flag is to be carried.
MediaType inputType(int32_t width, int32_t height, std::optional<std::vector<int32_t>> aspect,
                    bool interlaced) {
    // Both dimensions are at least 1, as the --input parser enforces. A positive height means a
    // bottom-up image in a BITMAPINFOHEADER.
    BitmapInfoHeader bmi;
    bmi.width = width;
    bmi.height = height;
    bmi.bitCount = 24;
    bmi.sizeImage = dibImageBytes(width, height, 24);
    // VIDEOINFOHEADER has no fields for the picture aspect or interlacing, so either option alone
    // is enough to need the larger header.
    if (!aspect && !interlaced) {
        VideoInfoHeader vih;
        vih.bmi = bmi;
        return makeVideoInfoType(MEDIASUBTYPE_RGB24, vih);
    }
    VideoInfoHeader2 vih2;
    vih2.bmi = bmi;
    // With --interlaced alone the frame size doubles as the picture aspect, which means square
    // pixels: 720x576 is stored as 720:576. A given aspect has no negative terms, so the casts
    // keep its values.
    vih2.pictAspectRatioX = uint32_t(aspect ? (*aspect)[0] : width);
    vih2.pictAspectRatioY = uint32_t(aspect ? (*aspect)[1] : height);
    vih2.interlaceFlags = interlaced ? AMINTERLACE_IsInterlaced : 0;
    return makeVideoInfo2Type(MEDIASUBTYPE_RGB24, vih2);
}

// The options are checked first, then the settings are loaded, the constraint derived, the media
// type built and the geometry computed. A usage error in the options thus returns before the
// settings store is read.
int runGeometry(const std::vector<std::string>& args) {
    // These are optional so that an option not given can be told from a given value: a missing
    // size is an error, a missing aspect selects the header type, and a missing format keeps the
    // stored one.
    std::optional<std::vector<int32_t>> size;
    std::optional<std::vector<int32_t>> aspect;
    std::optional<uint32_t> format;
    bool interlaced = false;
    GeometryOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // This option takes no value, so it has to be handled before the takeValue call that
        // serves the others.
        if (name == "--interlaced") {
            interlaced = true;
            continue;
        }
        std::string text;
        // Names are checked before a value is taken, so a misspelt option is reported as unknown
        // and not as lacking a value. A new option must be added here, in the chain below and, if
        // it takes a value, in the registration's list.
        bool known = name == "--input" || name == "--picture-aspect" || name == "--resolution" ||
                     name == "--format" || name == "--aspect-mode" || name == "--interlace-mode" ||
                     name == "--border-mode" || name == "--detected";
        if (!known)
            return usageError("unknown option '" + name + "'");
        if (!takeValue(args, i, text))
            return usageError(name + " needs a value");
        std::vector<int32_t> numbers;
        uint32_t choice = 0;
        if (name == "--input") {
            // The minimum of 1 keeps zero and negative dimensions out of the media type.
            if (!parseNumbers(text, 'x', 2, 1, numbers))
                return usageError("--input: expected WxH with positive numbers: '" + text + "'");
            size = numbers;
        } else if (name == "--picture-aspect") {
            // Zero is accepted in either term, so 0:0 reaches the media type as given.
            if (!parseNumbers(text, ':', 2, 0, numbers))
                return usageError("--picture-aspect: expected X:Y: '" + text + "'");
            aspect = numbers;
        } else if (name == "--resolution") {
            // parseChoice takes an inclusive maximum, hence the count minus one.
            if (!parseChoice(text, kOutputResolutionCount - 1, choice))
                return usageError("--resolution: expected 0 to 4: '" + text + "'");
            options.resolution = choice;
        } else if (name == "--format") {
            format = formatIndex(text);
            if (!format)
                return usageError(
                    "--format: expected AVI, DIVX-AVI, MKV, WMV, X264-MKV or XVID-AVI: '" + text +
                    "'");
        } else if (name == "--aspect-mode") {
            // The bounds given to parseChoice here and for the two modes below are what keep the
            // enum casts within the documented numbers. They have to change together with the
            // enums and the help text.
            if (!parseChoice(text, 3, choice))
                return usageError("--aspect-mode: expected 0 to 3: '" + text + "'");
            options.aspectMode = AspectMode(choice);
        } else if (name == "--interlace-mode") {
            if (!parseChoice(text, 2, choice))
                return usageError("--interlace-mode: expected 0 to 2: '" + text + "'");
            options.interlaceMode = InterlaceMode(choice);
        } else if (name == "--border-mode") {
            if (!parseChoice(text, 6, choice))
                return usageError("--border-mode: expected 0 to 6: '" + text + "'");
            options.borderMode = BorderMode(choice);
        } else {
            // This branch is --detected, the one name left after the known check. Its edges may be
            // negative and are handed on in the order left, top, right, bottom.
            if (!parseNumbers(text, ',', 4, kInt32Min, numbers))
                return usageError("--detected: expected L,T,R,B: '" + text + "'");
            options.detected = Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
        }
    }
    if (!size)
        return usageError("missing --input WxH");

    ConverterSettings settings;
    settings.load(ProfileSection::tessalySettings(UserRegistry::instance()));
    // The override must come after load, which would otherwise replace it, and before
    // sizeConstraintFor, which reads the settings. It changes this local object and is not saved.
    if (format)
        settings.outputFormat = *format;
    SizeConstraint constraint = sizeConstraintFor(settings);

    MediaType type = inputType((*size)[0], (*size)[1], aspect, interlaced);
    VideoGeometry g;
    // Each error case returns, so the values below are printed only after BuildGeometry reports
    // None.
    switch (BuildGeometry(geometryInputForType(&type), options, constraint, g)) {
        case GeometryError::None:
            break;
        // The size passed the parser but cannot be used, so it is still reported as bad usage of
        // --input, and not as a failure of the run.
        case GeometryError::UnusableInput:
            return usageError("--input: the frame is too large to be sampled: '" +
                              std::to_string((*size)[0]) + "x" + std::to_string((*size)[1]) + "'");
        case GeometryError::OutOfMemory:
            return failure("not enough memory for the sampling tables");
    }

    std::printf("output=%dx%d\n", g.outWidth, g.outHeight);
    // Rectangles print in the same order that --detected reads, so one can be copied back as that
    // option's value.
    std::printf("crop=%d,%d,%d,%d\n", g.crop.left, g.crop.top, g.crop.right, g.crop.bottom);
    std::printf("picture=%d,%d,%d,%d\n", g.picture.left, g.picture.top, g.picture.right,
                g.picture.bottom);
    std::printf("pixel_aspect=%.6f\n", g.pixelAspect);
    std::printf("display_aspect=%.6f\n", g.displayAspect);
    std::printf("deinterlace=%d\n", g.deinterlace ? 1 : 0);
    std::printf("aspect_category=%d\n", int(g.aspectCategory));
    std::printf("border_category=%d\n", int(g.borderCategory));
    std::printf("kx=%.7f\n", g.kx);
    std::printf("ky=%.7f\n", g.ky);
    // Output to a file or pipe is buffered, so a write error may show up only at the flush.
    // Checking it keeps the command from returning 0 when its lines were lost.
    if (std::fflush(stdout) != 0)
        return failure("can't write to standard output");
    return 0;
}

// The last list holds the options that take a following value, which is why --interlaced is absent
// from it.
const SubcommandRegistration kRegistration{{
    "geometry",
    "geometry --input WxH [--picture-aspect X:Y] [--interlaced] [--resolution 0-4] "
    "[--format NAME] [--aspect-mode 0-3] [--interlace-mode 0-2] [--border-mode 0-6] "
    "[--detected L,T,R,B]",
    "  Prints the video geometry the VideoProcessor computes for a 24-bit RGB input frame:\n"
    "  output=WxH, crop=L,T,R,B, picture=L,T,R,B, pixel_aspect=, display_aspect=,\n"
    "  deinterlace=0|1, aspect_category=N, border_category=N, kx=, ky=, one per line.\n"
    "  --input WxH           input frame size in pixels (required)\n"
    "  --picture-aspect X:Y  the stream's picture aspect; the input is then a VIDEOINFOHEADER2\n"
    "                        type (without it a VIDEOINFOHEADER type with square pixels)\n"
    "  --interlaced          the stream is flagged interlaced (a VIDEOINFOHEADER2 type)\n"
    "  --resolution 0-4      0 Auto 16:9 (default), 1 480p, 2 576p, 3 720p, 4 1080p\n"
    "  --format NAME         AVI, DIVX-AVI, MKV, WMV, X264-MKV or XVID-AVI: whose width and\n"
    "                        height constraints apply (default: the stored output format)\n"
    "  --aspect-mode 0-3     0 from the stream (default), 1 1:1 pixel, 2 4:3 picture,\n"
    "                        3 16:9 picture\n"
    "  --interlace-mode 0-2  0 from the stream (default), 1 no, 2 yes\n"
    "  --border-mode 0-6     0 automatic (default), 1 none, 2 4:3, 3 16:9, 4 1.85:1, 5 2.35:1,\n"
    "                        6 2.39:1\n"
    "  --detected L,T,R,B    the analyzer's picture rectangle, used with border mode 0\n"
    "  The constraints are read from the settings store ($XDG_CONFIG_HOME/tessaly).\n"
    "  Bad arguments print error=REASON on stderr and exit with code 2.\n",
    runGeometry,
    {"--input", "--picture-aspect", "--resolution", "--format", "--aspect-mode", "--interlace-mode",
     "--border-mode", "--detected"},
}};

}  // namespace

}  // namespace tessaly::cli
