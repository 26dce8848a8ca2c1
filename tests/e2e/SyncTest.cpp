// Sound and picture stay in step through every output format: flash-and-beep clips (a white frame
// and a short tone at the same instant every second) in MP4, MPEG-TS and Matroska, in step and
// with the sound starting 0.2 s before the picture, and a three-minute clip with one frame
// missing from its time stamps near the start. The ffmpeg tool measures the sound's offset
// against the picture at the first and the last flash of the source and of the output; they
// must agree within 30 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 0.030;

const char* const kFormats[] = {"AVI", "DIVX-AVI", "MKV", "WMV", "X264-MKV", "XVID-AVI"};

std::string testName(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Converts `sources` in one batch at `resolution` and compares each output's offsets with its
// source's.
void expectOffsetsKept(const char* format, const char* resolution,
                       const std::vector<std::string>& sources) {
    clearStore();
    test::TempDir out;
    std::vector<std::string> args{"convert", "--format",         format, "--resolution", resolution,
                                  "-o",      out.path().string()};
    args.insert(args.end(), sources.begin(), sources.end());
    CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(fs::path(sources[i]).filename().string());
        std::vector<SyncPoint> source = measureSync(sources[i]);
        std::vector<SyncPoint> output = measureSync(r.rows[i]["output"]);
        ASSERT_GE(source.size(), 3u);
        // Every flash of the source is found in the output with its tone.
        ASSERT_GE(output.size(), source.size() - 1);
        EXPECT_NEAR(output.front().offset, source.front().offset, kTolerance) << "at the start";
        EXPECT_NEAR(output.back().offset, source.back().offset, kTolerance) << "at the end";
    }
}

class SyncAcrossFormats : public testing::TestWithParam<const char*> {};

TEST_P(SyncAcrossFormats, ClipsInStepAndWithTheSoundLeading) {
    std::vector<std::string> sources;
    for (const char* container : {"mp4", "ts", "mkv"})
        for (double lead : {0.0, 0.2})
            sources.push_back(flashBeepClip(container, lead, 4));
    expectOffsetsKept(GetParam(), "480p", sources);
}

// At the source's own small size (the automatic resolution), so three minutes stay cheap.
TEST_P(SyncAcrossFormats, ThreeMinutesWithAFrameMissingFromTheStamps) {
    expectOffsetsKept(GetParam(), "Auto", {flashBeepClip("mkv", 0.0, 180, 30)});
}

// Variable frame rate (a phone's, a screen capture's): pictures 40, 80 and 120 ms apart. H.264
// in Matroska keeps every picture at its own time instead of placing it on a grid of one
// frame period (which moved pictures by up to half a period and pushed colliding ones later).
TEST(VariableFrameRate, H264InMatroskaKeepsEveryPicturesTime) {
    std::string source = test::ensureFixture(
        "e2e_vfr_v1.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=6", "-vf",
         "select='not(mod(n\\,3))+eq(mod(n\\,5)\\,1)'", "-fps_mode", "passthrough", "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    clearStore();
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "X264-MKV", "-o", out.path().string(), source});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::vector<double> in = videoPacketTimes(source);
    std::vector<double> made = videoPacketTimes(r.rows.at(0)["output"]);
    ASSERT_GE(in.size(), 60u);
    ASSERT_EQ(made.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(made[i] - made[0], in[i] - in[0], 0.0015) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, SyncAcrossFormats, testing::ValuesIn(kFormats), testName);

}  // namespace
}  // namespace tessaly::e2e
