// tessaly-cli probe, plan and analyze, run as the built program with its own user store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/MediaFixtures.h"
#include "engine/ProbeRules.h"
#include "mediakit/MediaGuids.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

using test::valueOf;

// Runs the built tessaly-cli as a child process and checks its exit code and the key=value lines
// it prints. cliPath finds the program below TESSALY_BINARY_DIR, or below the current directory if
// that is not set; runCli starts it with a temporary user store, and fixture supplies input files
// by index. The expected exit codes are 0 for success, 1 when a file is refused and 2 for wrong
// usage. Every test has its own store, so settings from one cannot reach another.
std::string cliPath() {
    const char* dir = std::getenv("TESSALY_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/tessaly-cli";
}

// Runs tessaly-cli with the user store in `config`.
test::CommandResult runCli(const test::TempDir& config, const std::vector<std::string>& args) {
    // Starting through env sets the variable for the child process alone and leaves the
    // environment of the test program untouched. Each argument stays a separate element, so paths
    // with spaces need no quoting here.
    std::vector<std::string> argv{"env", "XDG_CONFIG_HOME=" + config.path().string(), cliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runCommand(argv);
}

// The tests rely on the order of the fixtures: 0 is an AVI file with MP3 audio, 1 serves as the
// MP4 file and 2 has AC-3 audio. Reordering the list breaks the values expected below.
std::string fixture(size_t i) {
    const test::ProbeFixture& f = test::acceptedFixtures()[i];
    return test::ensureFixture(f.name, f.ffmpegArgs);
}

TEST(ProbeCli, PrintsTheFactsOfEachFile) {
    test::TempDir config;
    std::string avi = fixture(0);
    std::string mp4 = fixture(1);
    auto r = runCli(config, {"probe", avi, mp4});
    ASSERT_EQ(r.exitCode, 0) << r.errors << r.output;
    // The output holds one block per file, each starting with its file= line. The same keys occur
    // in both blocks, so the text is cut at the second file before values are looked up.
    size_t second = r.output.find("file=" + mp4);
    ASSERT_NE(second, std::string::npos);
    std::string first = r.output.substr(0, second);
    std::string rest = r.output.substr(second);

    test::ProbeFacts facts = test::ffprobeFacts(avi);
    EXPECT_EQ(valueOf(first, "file"), avi);
    EXPECT_EQ(valueOf(first, "width"), std::to_string(facts.width));
    EXPECT_EQ(valueOf(first, "height"), std::to_string(facts.height));
    EXPECT_NEAR(std::atof(valueOf(first, "duration").c_str()), facts.duration, 0.1);
    EXPECT_EQ(valueOf(first, "size_text"), sizeText(facts.size));
    EXPECT_EQ(valueOf(first, "duration_text"), "00:00:02");
    EXPECT_EQ(valueOf(first, "audio_subtype"), MEDIASUBTYPE_MP3.toString());
    EXPECT_EQ(valueOf(first, "sample_rate"), "44100");
    // The unit is 100 ns: 400000 of them are 40 ms, which is 25 frames per second.
    EXPECT_EQ(valueOf(first, "frame_duration"), "400000");
    // These values depend on how the fixture was encoded, so the loop only asks that they are
    // present.
    for (const char* key :
         {"video_subtype", "bitrate_text", "total_bitrate", "video_bitrate", "audio_bitrate"})
        EXPECT_FALSE(valueOf(first, key).empty()) << key;
    // The audio header of an MP3 stream states its bitrate.
    EXPECT_EQ(valueOf(first, "audio_bitrate"), "128000");

    test::ProbeFacts mp4Facts = test::ffprobeFacts(mp4);
    EXPECT_EQ(valueOf(rest, "width"), std::to_string(mp4Facts.width));
    EXPECT_EQ(valueOf(rest, "height"), std::to_string(mp4Facts.height));
}

TEST(ProbeCli, RefusedFilesPrintTheCodeAndExitOne) {
    test::TempDir config;
    test::TempDir dir;
    std::string text = dir.file("readme.txt");
    test::writeFile(text, "plain text, not a video\n");
    std::string audio = test::audioOnlyFixture();
    // A readable file comes first, so this shows that one refused file is enough for exit code 1,
    // and that the files after a refusal are still handled.
    auto r = runCli(config, {"probe", fixture(0), text, audio});
    EXPECT_EQ(r.exitCode, 1);
    size_t textBlock = r.output.find("file=" + text);
    size_t audioBlock = r.output.find("file=" + audio);
    ASSERT_NE(textBlock, std::string::npos);
    ASSERT_NE(audioBlock, std::string::npos);
    // Blocks appear in the order of the arguments, so the part between the two file= positions
    // belongs to the text file alone.
    std::string textLines = r.output.substr(textBlock, audioBlock - textBlock);
    // rfind with position 0 is a test for a prefix. Failure codes have the top bit set, so 0x8 at
    // the front shows a failure without fixing which one.
    EXPECT_EQ(valueOf(textLines, "error").rfind("0x8", 0), 0u) << textLines;
    EXPECT_EQ(valueOf(textLines, "message"),
              "\"" + text + "\" cannot be read by this application and was not added to the list.");
    EXPECT_TRUE(valueOf(textLines, "width").empty());
    // This is E_FAIL in hexadecimal, the same code that probeNewTask returns for an audio-only
    // file.
    EXPECT_EQ(valueOf(r.output.substr(audioBlock), "error"), "0x80004005");

    // Without a file the command line itself is wrong, which gives 2 instead of the 1 for a
    // refused file.
    r = runCli(config, {"probe"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(PlanCli, FixedFormatsAndWmv) {
    test::TempDir config;
    test::TempDir out;
    std::string avi = fixture(0);
    auto r = runCli(config,
                    {"plan", avi, "--format", "XVID-AVI", "--output-folder", out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(valueOf(r.output, "output_name"), "probe-mpeg4-mp3-v1-hd.avi");
    EXPECT_EQ(valueOf(r.output, "output_path"), out.file("probe-mpeg4-mp3-v1-hd.avi"));
    EXPECT_EQ(valueOf(r.output, "mux_kind"), "0x00000");
    EXPECT_EQ(valueOf(r.output, "video_route"), "FixedEncoder");
    EXPECT_EQ(valueOf(r.output, "audio_route"), "Lame");
    // The default "xvid Max Bitrate" of 10000 kbps; a 2 s file stays far below the legacy limit.
    EXPECT_EQ(valueOf(r.output, "max_bitrate"), "10000000");
    EXPECT_EQ(valueOf(r.output, "audio_bitrate"), "128000");
    EXPECT_FALSE(valueOf(r.output, "video_bitrate").empty());
    // The key must be missing altogether, not just empty. It is printed when a resolution is
    // requested, as in the WMV case below.
    EXPECT_EQ(r.output.find("output_size="), std::string::npos);
    EXPECT_EQ(valueOf(r.output, "analyse_first"), "1");

    // A taken name is numbered unless overwriting.
    test::writeFile(out.file("probe-mpeg4-mp3-v1-hd.avi"), "x");
    // This run also covers the lower-case format name and the short form of the output folder
    // option.
    r = runCli(config, {"plan", avi, "--format", "xvid-avi", "-o", out.path().string()});
    EXPECT_EQ(valueOf(r.output, "output_name"), "probe-mpeg4-mp3-v1-hd-1.avi");
    // The format is given by its number here. With overwriting on, the name that is already taken
    // is used again without a number.
    r = runCli(config,
               {"plan", avi, "--format", "5", "-o", out.path().string(), "--overwrite", "on"});
    EXPECT_EQ(valueOf(r.output, "output_name"), "probe-mpeg4-mp3-v1-hd.avi");

    // WMV goes through the writer for both streams, so neither route names an encoder of its own.
    // The mux kind differs as well: 0x00000 for XVID-AVI, 0x20000 here and 0x10000 for X264-MKV.
    r = runCli(config, {"plan", fixture(1), "--format", "WMV", "--resolution", "720p", "-o",
                        out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(valueOf(r.output, "mux_kind"), "0x20000");
    EXPECT_EQ(valueOf(r.output, "video_route"), "WriterEncoded");
    EXPECT_EQ(valueOf(r.output, "audio_route"), "WriterEncoded");
    EXPECT_EQ(valueOf(r.output, "output_size"), "1280x720");
    EXPECT_EQ(valueOf(r.output, "max_bitrate"), "20000000");

    r = runCli(config, {"plan", fixture(2), "--format", "X264-MKV", "-o", out.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(valueOf(r.output, "mux_kind"), "0x10000");
    // AC-3 passes through by default for X264-MKV.
    EXPECT_EQ(valueOf(r.output, "audio_route"), "Passthrough");
}

TEST(PlanCli, UserEncodersOfAviAndMkv) {
    test::TempDir config;
    test::TempDir out;
    auto r = runCli(config, {"plan", fixture(0), "--format", "MKV", "-o", out.path().string(),
                             "--video-encoder", "Passthrough", "--audio-encoder", "Passthrough"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(valueOf(r.output, "video_route"), "Passthrough");
    EXPECT_EQ(valueOf(r.output, "audio_route"), "Passthrough");
    // Nothing is encoded when both streams pass through, so no analysis is planned, the maximum
    // bitrate is empty and the video bitrate is 0.
    EXPECT_EQ(valueOf(r.output, "analyse_first"), "0");
    EXPECT_EQ(valueOf(r.output, "max_bitrate"), "");
    EXPECT_EQ(valueOf(r.output, "video_bitrate"), "0");

    r = runCli(config, {"plan", fixture(0), "--format", "AVI", "-o", out.path().string(),
                        "--video-encoder", "Uncompressed"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(valueOf(r.output, "video_route"), "Uncompressed");
    // No audio encoder saved: the audio passes through.
    EXPECT_EQ(valueOf(r.output, "audio_route"), "Passthrough");
}

TEST(PlanCli, BadUsageAndRefusedFiles) {
    test::TempDir config;
    // The first three calls are usage errors: no file, an unknown format name and a resolution
    // that is not accepted.
    EXPECT_EQ(runCli(config, {"plan"}).exitCode, 2);
    EXPECT_EQ(runCli(config, {"plan", fixture(0), "--format", "MOV"}).exitCode, 2);
    EXPECT_EQ(runCli(config, {"plan", fixture(0), "--resolution", "9"}).exitCode, 2);
    auto r = runCli(config, {"plan", test::audioOnlyFixture()});
    EXPECT_EQ(r.exitCode, 1);
    // plan reports the code of a refused file on the error stream, whereas probe prints it in that
    // file's block of the normal output.
    EXPECT_NE(r.errors.find("error=0x80004005"), std::string::npos) << r.errors;
}

TEST(AnalyzeCli, FindsTheLetterboxedPicture) {
    test::TempDir config;
    // A 320x180 picture in a 320x240 frame, black bars above and below.
    std::string boxed =
        test::ensureFixture("analyze-letterbox-v1.avi",
                            {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2", "-vf",
                             "pad=320:240:0:30:black", "-c:v", "mpeg4", "-q:v", "3"});
    auto r = runCli(config, {"analyze", boxed});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The values are left, top, right and bottom, with right and bottom just past the picture. The
    // filter pads 180 rows to 240 and starts the picture at row 30, so it covers rows 30 to 209.
    EXPECT_EQ(valueOf(r.output, "picture"), "0,30,320,210");
    EXPECT_EQ(valueOf(r.output, "interlacing"), "0");
    EXPECT_FALSE(valueOf(r.output, "input_aspect").empty());
    EXPECT_FALSE(valueOf(r.output, "frame_duration").empty());

    // Every kind of input of the probing tests goes through the analysis graph.
    for (size_t i = 0; i < test::acceptedFixtures().size(); ++i) {
        // What the picture is depends on the fixture, so success and a reported rectangle are
        // enough here.
        r = runCli(config, {"analyze", fixture(i)});
        EXPECT_EQ(r.exitCode, 0) << fixture(i) << r.errors;
        EXPECT_FALSE(valueOf(r.output, "picture").empty()) << fixture(i);
    }
}

TEST(AnalyzeCli, RefusesWhatCannotBeAnalysed) {
    test::TempDir config;
    test::TempDir dir;
    std::string text = dir.file("words.txt");
    test::writeFile(text, "no pictures here\n");
    auto r = runCli(config, {"analyze", text});
    EXPECT_EQ(r.exitCode, 1);
    // Only the presence of an error code is checked, not which one it is.
    EXPECT_NE(r.errors.find("error="), std::string::npos);
    EXPECT_EQ(runCli(config, {"analyze"}).exitCode, 2);
}

TEST(Cli, HelpListsTheSubcommands) {
    test::TempDir config;
    auto r = runCli(config, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The help text must name each subcommand together with its argument; probe alone is listed as
    // taking several files.
    for (const char* name : {"probe FILE...", "plan FILE", "analyze FILE"})
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace tessaly
