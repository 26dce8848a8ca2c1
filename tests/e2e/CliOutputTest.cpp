// What tessaly-cli shows, for scripts and for people: values escaped so that a file name can
// never forge a line, "--" and option values that look like options, the encoder names, a
// summary that counts refused files, FFmpeg's own messages kept off the terminal, and a live
// progress line that fits the terminal's width.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/CliProcess.h"
#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;

std::string clip1s() {
    return test::ensureFixture("cli_clip_1s_v1.mkv",
                               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

int countLinesStartingWith(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines(text))
        n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(CliValues, AFileNameCannotForgeALine) {
    test::TempDir in, out;
    const std::string name = "x\nstatus=Created \"forged.mkv\"\r\\.mkv";
    const std::string input = in.file(name);
    fs::copy_file(clip1s(), input);

    CliResult probe = runCli({"probe", input});
    EXPECT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(countLinesStartingWith(probe.output, "status="), 0);
    EXPECT_NE(probe.output.find("file=" + in.path().string() +
                                "/x\\nstatus=Created \"forged.mkv\"\\r\\\\.mkv\n"),
              std::string::npos)
        << probe.output;

    CliResult r = runCli({"convert", "--format", "MKV", "-o", out.path().string(), input});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(countLinesStartingWith(r.output, "status="), 1) << r.output;
    EXPECT_EQ(countLinesStartingWith(r.output, "file="), 1);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0]["status"], "Created \"x\\nstatus=Created \"forged.mkv\"\\r\\\\-hd.mkv\"");
    // The escaped value reads back to the real path.
    std::string path = r.rows[0]["output"];
    path = std::regex_replace(path, std::regex(R"(\\n)"), "\n");
    path = std::regex_replace(path, std::regex(R"(\\r)"), "\r");
    path = std::regex_replace(path, std::regex(R"(\\\\)"), "\\");
    EXPECT_TRUE(fs::exists(path)) << path;

    CliResult help = runCli({"help"});
    EXPECT_NE(help.output.find("a line feed\n\\n"), std::string::npos) << help.output;
}

TEST(CliOptions, DoubleDashEndsTheOptionsAndValuesAreNeverHelp) {
    test::TempDir in, out;
    const std::string dashed = in.file("-dash.mkv");
    fs::copy_file(clip1s(), dashed);
    // A relative name, as a shell passes it; the test's folder is restored afterwards.
    const fs::path before = fs::current_path();
    fs::current_path(in.path());
    CliResult r =
        runCli({"convert", "--format", "MKV", "-o", out.path().string(), "--", "-dash.mkv"});
    fs::current_path(before);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(fs::exists(out.file("-dash-hd.mkv")));

    // "-o --help" names no folder: an error, not the help text.
    CliResult bad = runCli({"convert", "-o", "--help", "clip.mkv"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.output.find("Converts the files"), std::string::npos);
    EXPECT_NE(bad.errors.find("error=-o needs a folder, not the option '--help'"),
              std::string::npos)
        << bad.errors;
    // A real request for help still is one.
    CliResult help = runCli({"convert", "--format", "MKV", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Converts the files"), std::string::npos);
    // After "--" even "--help" is a file (which does not exist).
    CliResult file = runCli({"convert", "-o", out.path().string(), "--", "--help"});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.summary["errors"], "1");
}

TEST(CliEncoders, ListsTheAcceptedNamesAlsoForAnUnknownName) {
    CliResult r = runCli({"encoders"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::vector<std::string> video, audio;
    for (const std::string& line : lines(r.output)) {
        if (line.rfind("video_encoder=", 0) == 0)
            video.push_back(line.substr(14));
        if (line.rfind("audio_encoder=", 0) == 0)
            audio.push_back(line.substr(14));
    }
    for (const char* name : {"Uncompressed", "Passthrough", "MJPEG Compressor"})
        EXPECT_NE(std::find(video.begin(), video.end(), name), video.end()) << name;
    for (const char* name : {"Passthrough", "LAME Audio Encoder"})
        EXPECT_NE(std::find(audio.begin(), audio.end(), name), audio.end()) << name;

    // Every listed name is accepted.
    test::TempDir out;
    CliResult ok = runCli({"convert", "--format", "AVI", "--video-encoder", video.back(), "-o",
                           out.path().string(), clip1s()});
    EXPECT_EQ(ok.exitCode, 0) << ok.errors;

    CliResult unknown = runCli({"convert", "--format", "AVI", "--video-encoder", "Nope", "-o",
                                out.path().string(), clip1s()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.errors.find("no video encoder named 'Nope'"), std::string::npos);
    EXPECT_NE(unknown.errors.find("'MJPEG Compressor'"), std::string::npos) << unknown.errors;
    CliResult unknownAudio = runCli({"convert", "--format", "AVI", "--audio-encoder", "Nope", "-o",
                                     out.path().string(), clip1s()});
    EXPECT_NE(unknownAudio.errors.find("'LAME Audio Encoder'"), std::string::npos)
        << unknownAudio.errors;
}

TEST(CliSummary, CountsRefusedFilesLikeErrors) {
    test::TempDir out;
    CliResult r = runCli(
        {"convert", "--format", "MKV", "-o", out.path().string(), clip1s(), out.file("none.mkv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.summary["converted"], "1");
    EXPECT_EQ(r.summary["errors"], "1");
    EXPECT_EQ(r.summary["summary"], "1 error occurred");

    CliResult none =
        runCli({"convert", "-o", out.path().string(), out.file("a.mkv"), out.file("b.mkv")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.summary["summary"], "2 errors occurred");
    EXPECT_EQ(none.summary["errors"], "2");
}

TEST(CliMessages, FfmpegLinesGoToTheTraceLogOnlyUnlessVerbose) {
    test::TempDir out;
    const std::string log = out.file("trace.xml");
    // The x264 encoder reports its statistics through FFmpeg's log at the end of every file.
    CliResult quiet = runCli(
        {"convert", "--format", "X264-MKV", "--log", log, "-o", out.path().string(), clip1s()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.errors.find(" @ 0x"), std::string::npos) << quiet.errors;
    EXPECT_NE(test::readFile(log).find("context=\"FFmpeg\""), std::string::npos);

    CliResult verbose = runCli(
        {"convert", "--format", "X264-MKV", "--verbose", "-o", out.path().string(), clip1s()});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.errors;
    EXPECT_NE(verbose.errors.find("[libx264 @ 0x"), std::string::npos) << verbose.errors;
}

// On an 80-column terminal the live line stays within 79 columns (no wrapping, no scrolling),
// and once the conversion is under way it shows a size and a bitrate, not "0.00 KB" while the
// multiplexer still holds the first seconds.
TEST(CliProgress, TheLiveLineFitsTheTerminalAndShowsTheSizeFromTheStart) {
    test::TempDir out;
    const int columns = 80;
    CliProcess cli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), sourceLong()},
                   CliOptions{{}, columns});
    ASSERT_EQ(cli.finish(), 0) << cli.errors();
    std::string shown = cli.errors();
    shown = std::regex_replace(shown, std::regex("\x1b\\[K"), "");
    const std::regex percent(R"(\] (\d+)%  elapsed)");
    int progressLines = 0, underWay = 0;
    std::string segment;
    for (char c : shown + "\n") {
        if (c != '\r' && c != '\n') {
            segment += c;
            continue;
        }
        // The live line; the status lines ("Writing ...") are lines of their own and may wrap.
        std::smatch m;
        if (std::regex_search(segment, m, percent)) {
            ++progressLines;
            EXPECT_LT(segment.size(), size_t(columns)) << segment;
            if (std::stoi(m[1]) >= 10) {
                ++underWay;
                EXPECT_EQ(segment.find("0.00 KB"), std::string::npos) << segment;
                EXPECT_TRUE(std::regex_search(segment, std::regex(R"(\d KB|\d MB)"))) << segment;
                EXPECT_NE(segment.find("bps"), std::string::npos) << segment;
            }
        }
        segment.clear();
    }
    EXPECT_GT(progressLines, 0) << shown;
    EXPECT_GT(underWay, 0) << shown;
}

}  // namespace
}  // namespace tessaly::e2e
