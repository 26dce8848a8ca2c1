// tessaly-cli plan: the conversion plan of one file under the stored settings, with options that
// override them for this run only. Nothing is converted and nothing is stored.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "engine/ConversionPlan.h"
#include "engine/EncoderLists.h"
#include "engine/FilterPreference.h"
#include "engine/InputProbe.h"
#include "model/ConverterSettings.h"
#include "platform/UserRegistry.h"

namespace tessaly::cli {

namespace {

// Each enumerator returns its own name, so the empty string is left for a value outside the enum.
// These words are part of the printed output, and a script reading it depends on their spelling.
const char* videoRouteName(VideoRoute route) {
    switch (route) {
        case VideoRoute::FixedEncoder:
            return "FixedEncoder";
        case VideoRoute::UserEncoder:
            return "UserEncoder";
        case VideoRoute::Uncompressed:
            return "Uncompressed";
        case VideoRoute::Passthrough:
            return "Passthrough";
        case VideoRoute::WriterEncoded:
            return "WriterEncoded";
    }
    return "";
}

// "None" is a real route for this function; the empty string again stands for a value outside the
// enum.
const char* audioRouteName(AudioRoute route) {
    switch (route) {
        case AudioRoute::None:
            return "None";
        case AudioRoute::Lame:
            return "Lame";
        case AudioRoute::UserEncoder:
            return "UserEncoder";
        case AudioRoute::Passthrough:
            return "Passthrough";
        case AudioRoute::WriterEncoded:
            return "WriterEncoded";
    }
    return "";
}

// An index by its combo text (ASCII case ignored) or by its number.
std::optional<uint32_t> indexByName(const std::string& text, const char* (*nameOf)(uint32_t),
                                    uint32_t count, const char* shortFirst) {
    // Text that parses as a number is settled here and never tried as a name: with a count of 6,
    // "5" gives index 5 and "6" gives nothing. Names such as "480p" depend on parseUnsigned
    // refusing trailing letters.
    unsigned long long number = 0;
    if (parseUnsigned(text, number))
        return number < count ? std::optional<uint32_t>(uint32_t(number)) : std::nullopt;
    std::string lower = lowerAscii(text);
    // shortFirst is a second name for index 0, or null for none. It is compared with the lowered
    // text, so it must itself be written in lower case.
    if (shortFirst && lower == shortFirst)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (lower == lowerAscii(nameOf(i)))
            return i;
    return std::nullopt;
}

// An empty result means the word was not recognised, which the caller must keep apart from a
// recognised "off".
std::optional<bool> parseSwitch(const std::string& text) {
    std::string lower = lowerAscii(text);
    if (lower == "on" || lower == "1" || lower == "yes")
        return true;
    if (lower == "off" || lower == "0" || lower == "no")
        return false;
    return std::nullopt;
}

// Stored settings are loaded first so that the options can overwrite them. The probe, the encoder
// choice, the output name and the plan then follow in that order, and each failure returns before
// a line of the plan is printed.
int runPlan(const std::vector<std::string>& args) {
    ConverterSettings settings;
    ConverterSettings::Loaded stored =
        settings.load(ProfileSection::tessalySettings(UserRegistry::instance()));
    std::optional<std::string> videoEncoder;
    std::optional<std::string> audioEncoder;
    // The stored encoder names count only when load accepted the settings version. Otherwise both
    // stay unset unless an option names one.
    if (stored.versionAccepted) {
        videoEncoder = stored.videoEncoder;
        audioEncoder = stored.audioEncoder;
    }
    std::string file;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" each argument is taken as a file, which lets a name starting with a dash
        // through. The limit of one file still applies.
        if (optionsEnded || !looksLikeOption(arg)) {
            if (!file.empty())
                return usageError("plan takes one FILE");
            file = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        // This runs before the option is recognised, so it assumes that each option takes a value;
        // one without a value would have to be handled above it. Refusing a value that looks like
        // an option makes "--format --overwrite on" report a missing value instead of taking
        // "--overwrite" as the format.
        if (!takeValue(args, i, value) || looksLikeOption(value))
            return usageError(arg + " needs a value");
        if (arg == "--format") {
            auto format = indexByName(value, outputFormatText, kOutputFormatCount, nullptr);
            if (!format)
                return usageError("unknown format '" + value + "'");
            settings.outputFormat = *format;
        } else if (arg == "--resolution") {
            // "auto" is passed as the short name of the first resolution, so the user need not
            // type its full text.
            auto resolution =
                indexByName(value, outputResolutionText, kOutputResolutionCount, "auto");
            if (!resolution)
                return usageError("unknown resolution '" + value + "'");
            settings.outputResolution = *resolution;
        } else if (arg == "--output-folder" || arg == "-o") {
            settings.outputFolder = value;
        } else if (arg == "--overwrite") {
            // Here --overwrite takes a word, because the stored setting may need to be turned off
            // as well as on. In the convert options it is a bare flag.
            auto on = parseSwitch(value);
            if (!on)
                return usageError("--overwrite takes on or off");
            settings.overwrite = *on;
        } else if (arg == "--video-encoder") {
            videoEncoder = value;
        } else if (arg == "--audio-encoder") {
            audioEncoder = value;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (file.empty())
        return usageError("plan needs a FILE");

    RefPtr<ConversionTask> task;
    // The file is probed only once the whole command line has been accepted. On failure the task
    // is not used, and the code is printed together with the refusal text.
    HRESULT hr = probeNewTask(file, &task);
    if (failed(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%.8X", uint32_t(hr));
        return failure(std::string(code) + " " + refusedInputMessage(file));
    }

    // Only AVI and MKV consult the encoder combos.
    EncoderItem videoItem;
    // For the other formats both items keep their default state and are still passed to
    // PlanConversion.
    EncoderItem audioItem;
    OutputFormat format = OutputFormat(settings.outputFormat);
    if (format == OutputFormat::Avi || format == OutputFormat::Mkv) {
        EncoderLists lists;
        // The lists must be filled before the items are read. The audio name comes first here,
        // while PlanConversion takes the video item first, so the order is easy to swap by
        // mistake.
        lists.FillEncoderLists(audioEncoder.value_or(""), videoEncoder.value_or(""));
        videoItem = lists.videoItem();
        audioItem = lists.audioItem();
    }

    // The name is planned separately from the routes and bitrates, so a naming problem is reported
    // first. The fixed text covers a failure that carries no message.
    OutputNameResult name = planOutputName(task->record(), settings);
    if (!name.ok())
        return failure(name.message.empty() ? "no output name" : name.message);
    std::optional<ConversionPlan> plan = PlanConversion(*task, settings, videoItem, audioItem);
    if (!plan)
        return failure("the output format names no format");
    // The planned name is put into the plan here, and the two output lines below read it from
    // there.
    plan->output = name.name;

    printValue("output_name", plan->output.fileName);
    printValue("output_path", plan->output.path);
    // %.5X pads to at least five digits, so a kind of 0x1 would print as 0x00001.
    std::printf("mux_kind=0x%.5X\n", uint32_t(plan->muxKind));
    std::printf("video_route=%s\n", videoRouteName(plan->videoRoute));
    std::printf("audio_route=%s\n", audioRouteName(plan->audioRoute));
    // The key is printed even without a limit, so a reader finds the line in both cases and takes
    // an empty value as no maximum.
    if (plan->maximumBitrateBps)
        std::printf("max_bitrate=%u\n", *plan->maximumBitrateBps);
    else
        std::printf("max_bitrate=\n");
    std::printf("audio_bitrate=%u\n", plan->audioBitrateBps);
    std::printf("video_bitrate=%u\n", plan->videoBitrateBps);
    // Unlike max_bitrate, this line is left out altogether for the other kinds, so a reader must
    // not count on it.
    if (plan->muxKind == MuxKind::Wmv)
        std::printf("output_size=%ux%u\n", plan->outputWidth, plan->outputHeight);
    std::printf("analyse_first=%d\n", plan->analyseFirst ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

const SubcommandRegistration kRegistration{{
    "plan",
    "plan FILE [--format NAME] [--resolution R] [options]",
    "  Probes FILE and prints the conversion plan under the stored settings; the options\n"
    "  override them for this run only (nothing is stored):\n"
    "  --format NAME        AVI, DIVX-AVI, MKV, WMV, X264-MKV or XVID-AVI (or 0..5)\n"
    "  --resolution R       auto, 480p, 576p, 720p or 1080p (or 0..4)\n"
    "  --output-folder DIR  where the output would be written\n"
    "  --overwrite on|off   replace an existing output instead of numbering the name\n"
    "  --video-encoder NAME, --audio-encoder NAME  the encoder combo texts (AVI and MKV)\n"
    "  Prints output_name, output_path, mux_kind (0x%.5X), video_route, audio_route,\n"
    "  max_bitrate (empty for AVI and MKV), audio_bitrate, video_bitrate, output_size=WxH\n"
    "  (WMV only) and analyse_first (0 or 1). A refused file exits with code 1.\n",
    runPlan,
    {"--format", "--resolution", "--output-folder", "-o", "--overwrite", "--video-encoder",
     "--audio-encoder"},
}};

}  // namespace

}  // namespace tessaly::cli
