// What the analysis finds and what the conversion makes of pictures, on generated clips and on
// the shared real recordings, judged by the ffmpeg and ffprobe tools: interlacing told from
// detail and noise, every column of odd widths, the aspect of a trimmed square picture, dark
// picture against noisy black borders, HD colours and tags, known colour patches through every
// pair of matrices, black at the lowest bitrate, turned phone video, top-down RGB, H.264 passed
// through unchanged, and formats outside the usual list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

// `tessaly-cli analyze FILE`: picture, input_aspect, interlacing, frame_duration, frames.
std::map<std::string, std::string> analyze(const std::string& path) {
    CliResult r = runCli({"analyze", path});
    std::map<std::string, std::string> fields;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::string clip(const std::string& name, const std::string& source,
                 const std::vector<std::string>& filtersAndCodec) {
    std::vector<std::string> a = {"-f", "lavfi", "-i", source};
    a.insert(a.end(), filtersAndCodec.begin(), filtersAndCodec.end());
    return test::ensureFixture(name, a);
}

std::vector<std::string> h264(const std::vector<std::string>& before = {}) {
    std::vector<std::string> a = before;
    a.insert(a.end(),
             {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-pix_fmt", "yuv420p"});
    return a;
}

// ---- Analysis ------------------------------------------------------------------------------

struct AnalysisCase {
    const char* name;
    std::string (*path)();
    const char* picture;      // expected picture rectangle, or null: not checked
    const char* aspect;       // expected input_aspect, or null
    const char* interlacing;  // expected interlacing, or null
    // expected frame_duration (0: the stream's own stays), or null
    const char* frameDuration = nullptr;
};

std::string woven50i() {
    // 50 fields a second woven into 25 frames, flagged progressive: only combing tells.
    return clip("e2e_pic_woven50i_v1.mkv", "testsrc2=size=720x576:rate=50:duration=3",
                h264({"-vf", "tinterlace=mode=interleave_top,setfield=prog"}));
}
std::string telecined() {
    return clip("e2e_pic_telecine_v1.mkv", "testsrc2=size=720x480:rate=24000/1001:duration=3",
                h264({"-vf", "telecine=first_field=t:pattern=23,setfield=prog"}));
}
std::string progressiveDetail() {
    return clip("e2e_pic_life_v1.mkv",
                "life=size=640x360:rate=25:mold=10:ratio=0.5:death_color=#203040:"
                "life_color=#ffdd00",
                h264({"-t", "3"}));
}
std::string progressiveGrain() {
    return clip("e2e_pic_grain_v1.mkv", "testsrc2=size=640x360:rate=25:duration=3",
                h264({"-vf", "noise=alls=40:allf=t+u"}));
}
std::string progressiveMotion() {
    return clip("e2e_pic_motion_v1.mkv", "testsrc2=size=640x360:rate=25:duration=3", h264());
}
std::string shared(const char* name) {
    return (test::sharedMediaDir() / name).string();
}
std::string realDv() {
    return shared("dv-toolbox_sony_good_quality.dv");
}
// A DVD's program stream: most pictures carry no time stamp of their own.
std::string realVob() {
    return shared("go-mediainfo_sample.vob");
}
// Progressive web video (two of them) and an animation.
std::string realWebVideo() {
    return shared("mediaelement_echo-hereweare.webm");
}
std::string realAnimation() {
    return shared("hachoir_flashmob.mkv");
}
std::string realSmallWebVideo() {
    return shared("decord_flipping_a_pancake.mkv");
}
// A TV capture: 704 columns of 16:9 picture in a 720-wide frame.
std::string realTvCapture() {
    return shared("tsduck-test_test-025.ts");
}
std::string trimmedSquare() {
    // 1904 columns of square-pixel picture in a 1920 x 1080 frame.
    return clip("e2e_pic_1904_v1.mkv", "testsrc2=size=1904x1080:rate=25:duration=2",
                h264({"-vf", "pad=1920:1080:8:0:black"}));
}
std::string darkTexturedFullFrame() {
    // A dark, grainy scene around a lit middle that lights up as a whole now and then (for
    // fewer than a tenth of the frames), as web video of a dark club does.
    return clip("e2e_pic_dark_v2.mkv", "testsrc2=size=640x360:rate=25:duration=4",
                h264({"-vf",
                      "lutyuv=y=16+val*0.12,noise=alls=6:allf=t,"
                      "drawbox=x=200:y=120:w=240:h=120:color=0xc0c0c0:t=fill,"
                      "drawbox=x=0:y=0:w=iw:h=ih:color=white@0.35:t=fill:"
                      "enable='lt(mod(t\\,2)\\,0.08)'"}));
}
std::string noisyBlackBorder() {
    // A letterboxed picture whose black bars carry noise, as an analogue capture's do.
    return clip("e2e_pic_noisybars_v1.mkv", "testsrc2=size=640x264:rate=25:duration=4",
                h264({"-vf", "pad=640:360:0:48:black,noise=alls=10:allf=t"}));
}

const AnalysisCase kAnalysisCases[] = {
    {"woven_50i", woven50i, nullptr, nullptr, "2"},
    {"telecined_2997", telecined, nullptr, nullptr, "2"},
    {"real_dv", realDv, nullptr, nullptr, "2"},
    {"real_dvd_program_stream", realVob, "0,0,640,360", "0", "0", "0"},
    {"real_web_video", realWebVideo, "0,0,480,270", "0", "0", "0"},
    {"real_animation", realAnimation, "0,0,384,288", "0", "0", "0"},
    {"real_small_web_video", realSmallWebVideo, "0,0,426,240", "0", "0", "0"},
    {"real_tv_capture", realTvCapture, "10,0,714,576", "3", nullptr, "0"},
    {"progressive_fine_detail", progressiveDetail, "0,0,640,360", "0", "0"},
    {"progressive_grain", progressiveGrain, "0,0,640,360", "0", "0"},
    {"progressive_motion", progressiveMotion, "0,0,640,360", "0", "0"},
    {"square_picture_1904_wide", trimmedSquare, "8,0,1912,1080", "1", "0"},
    {"dark_textured_full_frame", darkTexturedFullFrame, "0,0,640,360", "0", nullptr},
    {"noisy_black_border", noisyBlackBorder, "0,48,640,312", nullptr, nullptr},
};

class PictureAnalysis : public testing::TestWithParam<AnalysisCase> {};

TEST_P(PictureAnalysis, FindsWhatThePictureHolds) {
    const AnalysisCase& c = GetParam();
    std::string path = c.path();
    if (!fs::exists(path))
        GTEST_SKIP() << "no " << path;
    auto result = analyze(path);
    ASSERT_TRUE(result.count("picture")) << path;
    if (c.picture) {
        EXPECT_EQ(result["picture"], c.picture);
    }
    if (c.aspect) {
        EXPECT_EQ(result["input_aspect"], c.aspect);
    }
    if (c.interlacing) {
        EXPECT_EQ(result["interlacing"], c.interlacing);
    }
    if (c.frameDuration) {
        EXPECT_EQ(result["frame_duration"], c.frameDuration);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, PictureAnalysis, testing::ValuesIn(kAnalysisCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Widths just above a multiple of 8 (a 340-wide 64:51 clip was once taken for a 4:3 picture
// because its last columns were never decoded): the whole frame is picture.
TEST(PictureAnalysisWidths, EveryColumnIsPicture) {
    for (int width = 338; width <= 350; width += 2) {
        SCOPED_TRACE(width);
        std::string w = std::to_string(width);
        std::string path = clip("e2e_pic_width_" + w + "_v1.mkv",
                                "testsrc2=size=" + w + "x272:rate=25:duration=1", h264());
        auto result = analyze(path);
        EXPECT_EQ(result["picture"], "0,0," + w + ",272");
        EXPECT_EQ(result["input_aspect"], "0");
    }
}

// ---- Conversions ---------------------------------------------------------------------------

// The first picture of a file as `w` x `h` grey levels (area averages), as the ffmpeg tool shows
// it (turned by its display matrix, read with its colour tags).
std::vector<uint8_t> greyGrid(const std::string& path, int w, int h, int frame = 0) {
    test::CommandResult r = test::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf",
         "select=eq(n\\," + std::to_string(frame) + "),scale=" + std::to_string(w) + ":" +
             std::to_string(h) + ":flags=area",
         "-frames:v", "1", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

int brightestCell(const std::vector<uint8_t>& cells) {
    return int(std::max_element(cells.begin(), cells.end()) - cells.begin());
}

// A mid-grey picture with a white block in its top left corner, turned for display by
// `degrees` (the display matrix a phone writes).
std::string markedClip(int degrees) {
    std::string upright = clip("e2e_pic_marked_v1.mp4",
                               "color=c=0x606060:s=320x240:r=25:d=2,drawbox=x=0:y=0:w=100:h=80:"
                               "color=white:t=fill",
                               h264());
    if (degrees == 0)
        return upright;
    return test::ensureFixture(
        "e2e_pic_marked_rot" + std::to_string(degrees) + "_v1.mp4",
        {"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees)});
}

TEST(PictureConversion, TurnedPhoneVideoComesOutUpright) {
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        std::string source = markedClip(degrees);
        // Probing and analysis see the picture as it is shown.
        CliResult probed = runCli({"probe", source});
        ASSERT_EQ(probed.exitCode, 0) << probed.errors;
        bool sideways = degrees != 180;
        EXPECT_NE(probed.output.find(sideways ? "width=240\nheight=320" : "width=320\nheight=240"),
                  std::string::npos)
            << probed.output;
        EXPECT_EQ(analyze(source)["picture"], sideways ? "0,0,240,320" : "0,0,320,240");

        clearStore();
        test::TempDir out;
        CliResult r =
            runCli({"convert", "--format", "X264-MKV", "-o", out.path().string(), source});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        // The white block is where the ffmpeg tool shows it.
        EXPECT_EQ(brightestCell(greyGrid(r.rows.at(0)["output"], 2, 2)),
                  brightestCell(greyGrid(source, 2, 2)));
    }
}

TEST(PictureConversion, RawRgbComesOutUprightWhateverItsRowOrder) {
    const std::string marked =
        "color=c=0x606060:s=320x240:r=25:d=1,drawbox=x=0:y=0:w=100:h=80:color=white:t=fill";
    struct Case {
        const char* file;
        const char* pixelFormat;
    } cases[] = {
        {"e2e_pic_rgb_topdown_v1.nut", "bgr24"},  // top-down rows
        {"e2e_pic_rgb_order_v1.mov", "rgb24"},    // another byte order
        {"e2e_pic_rgb_topdown_v1.avi", "bgr24"},  // an AVI whose header says top-down
        {"e2e_pic_rgb32_v1.avi", "bgra"},
    };
    clearStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string source = clip(c.file, marked, {"-c:v", "rawvideo", "-pix_fmt", c.pixelFormat});
        test::TempDir out;
        CliResult r =
            runCli({"convert", "--format", "X264-MKV", "-o", out.path().string(), source});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(brightestCell(greyGrid(r.rows.at(0)["output"], 2, 2)), 0);
    }
}

// Mean absolute difference of two pictures' RGB bytes, each read with its own colour tags.
double colourDifference(const std::string& a, const std::string& b, int frame) {
    auto read = [frame](const std::string& path) {
        return test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf",
                                 "select=eq(n\\," + std::to_string(frame) + "),scale=320:180",
                                 "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"})
            .output;
    };
    std::string x = read(a), y = read(b);
    if (x.size() != y.size() || x.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += std::abs(int(uint8_t(x[i])) - int(uint8_t(y[i])));
    return sum / double(x.size());
}

std::string colourTag(const std::string& path) {
    auto streams = test::probeStreams(path, "color_space", "v:0");
    return streams.empty() ? std::string() : streams.front()["color_space"];
}

TEST(PictureConversion, HdColoursAreBt709AndTaggedSdIsTaggedToo) {
    std::string hd = clip("e2e_pic_hd709_v1.mkv", "testsrc2=size=1280x720:rate=25:duration=2",
                          {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                           "bt709", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "5"});
    clearStore();
    test::TempDir out;
    CliResult r = runCli(
        {"convert", "--format", "X264-MKV", "--resolution", "720p", "-o", out.path().string(), hd});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(colourTag(r.rows.at(0)["output"]), "bt709");
    EXPECT_LT(colourDifference(hd, r.rows.at(0)["output"], 10), 4.0);

    test::TempDir sdOut;
    CliResult sd = runCli({"convert", "--format", "X264-MKV", "--resolution", "576p", "-o",
                           sdOut.path().string(), hd});
    ASSERT_EQ(sd.exitCode, 0) << sd.errors;
    EXPECT_EQ(colourTag(sd.rows.at(0)["output"]), "bt470bg");
}

TEST(PictureConversion, BlackStaysBlackAtTheLowestBitrate) {
    // Black with a green block, of so small a bitrate that the video bitrate comes out at its
    // minimum; cropping is off so that the black is picture.
    std::string source = clip("e2e_pic_black_v1.mkv", "color=c=black:s=1280x720:r=25:d=2",
                              {"-vf", "drawbox=x=400:y=200:w=480:h=320:color=0x20c040:t=fill",
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    clearStore();
    storeSetting("x264 Max Bitrate", 1);
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "X264-MKV", "--resolution", "720p", "--border",
                          "1", "-o", out.path().string(), source});
    clearStore();
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    for (int frame : {0, 25}) {
        SCOPED_TRACE(frame);
        std::vector<uint8_t> cells = greyGrid(r.rows.at(0)["output"], 8, 8, frame);
        ASSERT_EQ(cells.size(), 64u);
        EXPECT_LE(cells[0], 8) << "the black corner";
        EXPECT_LE(cells[63], 8) << "the black corner";
    }
}

// Four flat patches of known RGB colour side by side, made in RGB and turned into 4:2:0 with
// `matrix` (bt470bg or bt709), tagged with it.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kPatches[] = {
    {0x22, 0xB1, 0x4C}, {0xC8, 0x28, 0x1E}, {0x28, 0x50, 0xC8}, {0xB4, 0xB4, 0xB4}};

std::string patchClip(int width, int height, const std::string& matrix) {
    std::string graph;
    for (size_t i = 0; i < 4; ++i) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", kPatches[i].r, kPatches[i].g,
                      kPatches[i].b);
        graph += "color=c=" + std::string(colour) + ":s=" + std::to_string(width / 4) + "x" +
                 std::to_string(height) + ":r=25:d=1,format=rgb24[p" + std::to_string(i) + "];";
    }
    graph += "[p0][p1][p2][p3]hstack=inputs=4";
    return clip("e2e_pic_patches_" + std::to_string(height) + "_" + matrix + "_v1.mkv", graph,
                {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=tv,format=yuv420p",
                 "-colorspace", matrix, "-color_primaries", matrix == "bt709" ? "bt709" : "bt470bg",
                 "-color_trc", "bt709", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
}

// The colours of the four patches in frame 10 of a file as the ffmpeg tool shows them (read with
// the file's colour tags, BT.601 when it has none, with exact rounding): the picture is found
// between any black bars, and each patch is averaged around its centre.
std::vector<Rgb> patchColours(const std::string& path) {
    constexpr int kW = 256, kH = 8;
    test::CommandResult r =
        test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf",
                          "select=eq(n\\,10),scale=" + std::to_string(kW) + ":" +
                              std::to_string(kH) + ":flags=area+accurate_rnd+full_chroma_int",
                          "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
    if (r.output.size() != size_t(kW * kH * 3))
        return {};
    auto at = [&](int x, int y, int c) {
        return int(uint8_t(r.output[size_t((y * kW + x) * 3 + c)]));
    };
    auto lit = [&](int x) { return at(x, kH / 2, 0) + at(x, kH / 2, 1) + at(x, kH / 2, 2) > 60; };
    int left = 0, right = kW - 1;
    while (left < right && !lit(left))
        ++left;
    while (right > left && !lit(right))
        --right;
    std::vector<Rgb> colours;
    double span = double(right - left + 1) / 4;
    for (int i = 0; i < 4; ++i) {
        int centre = left + int(span * (i + 0.5));
        int sum[3] = {0, 0, 0}, n = 0;
        for (int y = 2; y < kH - 2; ++y)
            for (int x = centre - 2; x <= centre + 2; ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    sum[c] += at(x, y, c);
        colours.push_back({sum[0] / n, sum[1] / n, sum[2] / n});
    }
    return colours;
}

TEST(PictureConversion, KnownColourPatchesKeepTheirColoursWhateverTheMatrices) {
    struct Case {
        const char* name;
        int width, height;
        const char* sourceMatrix;
        const char* format;
        const char* resolution;
        const char* outputTag;  // ffprobe's color_space of the output
    } cases[] = {
        {"SD into SD", 720, 576, "bt470bg", "X264-MKV", "576p", "bt470bg"},
        {"HD into HD", 1920, 1080, "bt709", "X264-MKV", "1080p", "bt709"},
        {"HD into SD", 1920, 1080, "bt709", "X264-MKV", "576p", "bt470bg"},
        {"SD into HD", 720, 576, "bt470bg", "X264-MKV", "720p", "bt709"},
        {"SD into an untagged AVI", 720, 576, "bt470bg", "XVID-AVI", "576p", "unknown"},
    };
    clearStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = patchClip(c.width, c.height, c.sourceMatrix);
        std::vector<Rgb> before = patchColours(source);
        ASSERT_EQ(before.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            // The source holds the colours it was made of.
            EXPECT_NEAR(before[i].r, kPatches[i].r, 3) << i;
            EXPECT_NEAR(before[i].g, kPatches[i].g, 3) << i;
            EXPECT_NEAR(before[i].b, kPatches[i].b, 3) << i;
        }
        test::TempDir out;
        CliResult r = runCli({"convert", "--format", c.format, "--resolution", c.resolution, "-o",
                              out.path().string(), source});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::string output = r.rows.at(0)["output"];
        EXPECT_EQ(colourTag(output), c.outputTag);
        std::vector<Rgb> after = patchColours(output);
        ASSERT_EQ(after.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(after[i].r, kPatches[i].r, 5) << i;
            EXPECT_NEAR(after[i].g, kPatches[i].g, 5) << i;
            EXPECT_NEAR(after[i].b, kPatches[i].b, 5) << i;
        }
    }
}

// ---- Passthrough ---------------------------------------------------------------------------

std::string packetDigests(const std::string& path) {
    test::CommandResult r =
        test::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-c",
                          "copy", "-f", "framemd5", "-"});
    std::string digests;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            digests += line.substr(line.rfind(',') + 1) + "\n";
    return digests;
}

TEST(VideoPassthrough, H264FromMp4IntoMatroskaKeepsEveryPacket) {
    std::string source =
        clip("e2e_pic_pass_h264_v1.mp4", "testsrc2=size=320x240:rate=25:duration=2",
             {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p"});
    clearStore();
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "MKV", "--video-encoder", "Passthrough", "-o",
                          out.path().string(), source});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ProbeInfo info = probe(r.rows.at(0)["output"]);
    ASSERT_NE(info.first("video"), nullptr);
    EXPECT_EQ(info.first("video")->codec, "h264");
    std::string digests = packetDigests(source);
    ASSERT_FALSE(digests.empty());
    EXPECT_EQ(packetDigests(r.rows.at(0)["output"]), digests);
    EXPECT_TRUE(decodesCleanly(r.rows.at(0)["output"]));
}

TEST(VideoPassthrough, WhatTheContainerCannotCarryIsRefusedBeforeWriting) {
    struct Case {
        const char* format;
        const char* file;
        std::vector<std::string> codec;
        const char* named;
    } cases[] = {
        {"MKV", "e2e_pic_pass_mpeg2_v1.mkv", {"-c:v", "mpeg2video"}, "MPEG-2"},
        {"AVI",
         "e2e_pic_pass_h264_v1.mp4",
         {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p"},
         "H.264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string source = clip(c.file, "testsrc2=size=320x240:rate=25:duration=2", c.codec);
        clearStore();
        test::TempDir out;
        CliResult r = runCli({"convert", "--format", c.format, "--video-encoder", "Passthrough",
                              "-o", out.path().string(), source});
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_NE(r.rows[0]["status"].find(std::string("The video, ") + c.named), std::string::npos)
            << r.rows[0]["status"];
        EXPECT_NE(r.rows[0]["status"].find("cannot be passed through unchanged into " +
                                           std::string(c.format)),
                  std::string::npos)
            << r.rows[0]["status"];
        EXPECT_TRUE(fs::is_empty(out.path())) << "no raw video written";
    }
}

// ---- Formats outside the usual list --------------------------------------------------------

TEST(OtherFormats, EveryVideoFfmpegDecodesIsAnalysedAndConverted) {
    struct Case {
        const char* file;
        std::vector<std::string> codec;
    } cases[] = {
        {"e2e_pic_flashsv_v1.flv", {"-c:v", "flashsv"}},
        {"e2e_pic_theora_v1.ogv", {"-c:v", "libtheora", "-q:v", "6"}},
        {"e2e_pic_qtrle_v1.mov", {"-c:v", "qtrle"}},
        {"e2e_pic_utvideo_v1.avi", {"-c:v", "utvideo"}},
    };
    std::vector<std::string> sources;
    for (const Case& c : cases)
        sources.push_back(clip(c.file, "testsrc2=size=320x240:rate=25:duration=1", c.codec));
    clearStore();
    test::TempDir out;
    std::vector<std::string> args{"convert", "--format", "X264-MKV", "-o", out.path().string()};
    args.insert(args.end(), sources.begin(), sources.end());
    CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    for (auto& row : r.rows) {
        SCOPED_TRACE(row["file"]);
        ProbeInfo info = probe(row["output"]);
        ASSERT_NE(info.first("video"), nullptr);
        EXPECT_EQ(info.first("video")->codec, "h264");
        EXPECT_TRUE(decodesCleanly(row["output"]));
    }
}

TEST(OtherFormats, ARefusalNamesTheVideoFormat) {
    // H.264 switched off in the decoder's settings: nothing decodes it any more.
    std::string source =
        clip("e2e_pic_pass_h264_v1.mp4", "testsrc2=size=320x240:rate=25:duration=2",
             {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p"});
    clearStore();
    storeDecoderSetting("h264", 0);
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "X264-MKV", "-o", out.path().string(), source});
    clearStore();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0]["status"].rfind("Conversion error 0x", 0), 0u) << r.rows[0]["status"];
    EXPECT_NE(r.rows[0]["status"].find("The video, H.264 (AVC1), cannot be decoded."),
              std::string::npos)
        << r.rows[0]["status"];
}

}  // namespace
}  // namespace tessaly::e2e
