// tessaly-cli on inputs whose headers do not tell the truth or whose pictures cannot be had:
// durations that are missing or absurd get the format's bitrate and a note in the row, an
// input that ends early says so, undecodable or empty video fails the row instead of writing a
// file without pictures, and several video streams give the one that has frames. Also the
// output names Linux file names call for: ":" and "\" are name characters, and a name too long
// for the file system is refused before anything is converted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "e2e/CliProcess.h"
#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

// Noisy pictures: an encoder's output follows its target bitrate closely, so a video starved
// at the bitrate floor shows in the file.
const std::vector<std::string> kNoisyVideo = {
    "-f",       "lavfi",
    "-i",       "testsrc2=size=320x240:rate=25:duration=4,noise=alls=40:allf=t",
    "-c:v",     "libx264",
    "-preset",  "ultrafast",
    "-pix_fmt", "yuv420p"};

std::vector<std::string> with(std::vector<std::string> args,
                              std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

std::string rawElementaryStream() {
    return test::ensureFixture("cli_noisy_raw_v1.h264", with(kNoisyVideo, {"-f", "h264"}));
}

std::string tenHourStartOffset() {
    return test::ensureFixture("cli_noisy_offset10h_v1.mkv",
                               with(kNoisyVideo, {"-output_ts_offset", "36000"}));
}

// The Matroska segment's Duration (element 0x4489, an 8-byte float in milliseconds) set to
// 1000 hours on a 4-second file.
std::string thousandHourHeader() {
    const fs::path path = test::fixtureDir() / "cli_noisy_1000h_v1.mkv";
    if (fs::exists(path))
        return path.string();
    std::string bytes = test::readFile(test::ensureFixture("cli_noisy_v1.mkv", kNoisyVideo));
    const std::string id("\x44\x89\x88", 3);
    size_t at = bytes.find(id);
    EXPECT_NE(at, std::string::npos);
    double ms = 1000.0 * 3600.0 * 1000.0;
    uint64_t bits;
    std::memcpy(&bits, &ms, 8);
    for (int i = 0; i < 8; ++i)
        bytes[at + 3 + size_t(i)] = char(bits >> (56 - 8 * i));
    const std::string temporary = path.string() + ".part";
    test::writeFile(temporary, bytes);
    fs::rename(temporary, path);
    return path.string();
}

// A 10-second file cut in the middle: the header still promises 10 seconds.
std::string endsEarly() {
    const fs::path path = test::fixtureDir() / "cli_cut_half_v1.mkv";
    if (fs::exists(path))
        return path.string();
    std::string bytes = test::readFile(test::ensureFixture(
        "cli_10s_v1.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    test::writeFile(path.string() + ".part", bytes.substr(0, bytes.size() / 2));
    fs::rename(path.string() + ".part", path);
    return path.string();
}

std::string clip1s() {
    return test::ensureFixture("cli_clip_1s_v1.mkv",
                               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Every byte of the video packets damaged: the container reads, no picture decodes.
std::string undecodableVideo() {
    return test::ensureFixture("cli_undecodable_v1.avi",
                               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                "-c:v", "mpeg4", "-bsf:v", "noise=amount=1"});
}

// Two video streams, the first without a single packet.
std::string emptyFirstVideoStream() {
    const std::string clip = clip1s();
    return test::ensureFixture("cli_empty_first_video_v1.mkv",
                               {"-i", clip, "-i", clip, "-map", "0:v", "-map", "1:v", "-c", "copy",
                                "-bsf:v:0", "noise=dropamount=1"});
}

long long videoBitrate(const std::string& path) {
    return (long long)test::probeNumber(test::probeFormat(path, "bit_rate"), "bit_rate", 0);
}

struct UntrustedDuration {
    const char* name;
    std::string (*input)();
};

class CliUntrustedDurations : public ::testing::TestWithParam<UntrustedDuration> {};

// Without a duration to trust, the video gets the format's maximum bitrate (not the 16 kbps
// floor a bitrate derived from the duration would give), and the row says why.
TEST_P(CliUntrustedDurations, GetTheFormatsBitrateAndSaySo) {
    test::TempDir out;
    CliResult r =
        runCli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), GetParam().input()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_NE(r.rows[0]["status"].find("the input's duration is unknown"), std::string::npos)
        << r.rows[0]["status"];
    const std::string output = r.rows[0]["output"];
    EXPECT_TRUE(decodesCleanly(output));
    EXPECT_GT(videoBitrate(output), 1000000) << "the video was starved";
    EXPECT_NEAR(videoSpan(output), 4.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliUntrustedDurations,
    ::testing::Values(UntrustedDuration{"RawElementaryStream", rawElementaryStream},
                      UntrustedDuration{"ThousandHourHeader", thousandHourHeader},
                      UntrustedDuration{"TenHourStartOffset", tenHourStartOffset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliInputs, AnInputThatEndsEarlyIsReportedAsSuch) {
    test::TempDir out;
    CliResult r = runCli({"convert", "--format", "MKV", "-o", out.path().string(), endsEarly()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_NE(r.rows[0]["status"].find("; the input ended at 00:00:0"), std::string::npos)
        << r.rows[0]["status"];
    EXPECT_NE(r.rows[0]["status"].find(" of 00:00:10"), std::string::npos);
}

TEST(CliInputs, UndecodableVideoFailsTheRowAndLeavesNoFile) {
    test::TempDir out;
    CliResult r =
        runCli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), undecodableVideo()});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.rows.size(), 1u) << r.errors;
    EXPECT_EQ(r.rows[0]["status"], "No picture could be decoded from \"cli_undecodable_v1.avi\".");
    EXPECT_EQ(r.summary["errors"], "1");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(CliInputs, TheVideoStreamWithFramesIsTaken) {
    test::TempDir out;
    for (const char* format : {"X264-MKV", "XVID-AVI"}) {
        SCOPED_TRACE(format);
        CliResult r = runCli(
            {"convert", "--format", format, "-o", out.path().string(), emptyFirstVideoStream()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.rows.size(), 1u);
        ProbeInfo info = probe(r.rows[0]["output"], /*countFrames=*/true);
        const StreamInfo* video = info.first("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->frames, 25);
    }
}

TEST(CliOutputNames, ColonsAndBackslashesAreNameCharacters) {
    test::TempDir in, out;
    std::vector<std::string> inputs;
    for (const char* name : {"cam1 10:00:00.mkv", "cam2 10:00:00.mkv", "c:\\films\\x.mkv"}) {
        inputs.push_back(in.file(name));
        fs::copy_file(clip1s(), inputs.back());
    }
    std::vector<std::string> args = {"convert",     "--format", "MKV",
                                     "--overwrite", "-o",       out.path().string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    CliResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"cam1 10:00:00-hd.mkv", "cam2 10:00:00-hd.mkv",
                                            "c:\\films\\x-hd.mkv"}));
}

TEST(CliOutputNames, ANameTooLongIsRefusedBeforeTheConversion) {
    test::TempDir in, out;
    // 251 + 4 bytes fit a Linux file name; with "-hd" the output's 258 do not.
    const std::string input = in.file(std::string(251, 'n') + ".mkv");
    fs::copy_file(clip1s(), input);
    for (const char* overwrite : {"", "--overwrite"}) {
        SCOPED_TRACE(overwrite);
        std::vector<std::string> args = {"convert", "--format", "MKV", "-o", out.path().string()};
        if (*overwrite)
            args.push_back(overwrite);
        args.push_back(input);
        CliProcess cli(args);
        ASSERT_EQ(cli.finish(), 1) << cli.errors();
        CliResult r = cli.result();
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_NE(r.rows[0]["status"].find("too long"), std::string::npos) << r.rows[0]["status"];
        EXPECT_EQ(cli.errors().find("Analyzing"), std::string::npos) << "refused before analysis";
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

}  // namespace
}  // namespace tessaly::e2e
