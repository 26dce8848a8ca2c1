// tessaly-cli under the events that used to lose data or claim a false success, each with a real
// process: a stop signal of every kind, the output folder removed while a file is written,
// inputs that are no regular files, and two processes converting files of one base name into one
// folder at the same time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "e2e/CliProcess.h"
#include "e2e/E2eSupport.h"

namespace tessaly::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StopSignal {
    int number;
    const char* name;
};

class CliStopSignals : public ::testing::TestWithParam<StopSignal> {};

// Every signal that ends a session (Ctrl-C, kill, a closed terminal or SSH connection, Ctrl-\)
// stops the conversion cleanly: the row reads "Conversion aborted" and the partial file goes.
TEST_P(CliStopSignals, StopCleanlyAndDeleteThePartialOutput) {
    test::TempDir out;
    CliProcess cli({"convert", "--format", "XVID-AVI", "-o", out.path().string(), sourceLong()});
    ASSERT_TRUE(cli.waitForErrorText("Writing \"")) << cli.errors();
    cli.signal(GetParam().number);
    int code = cli.finish();
    CliResult r = cli.result();
    EXPECT_EQ(code, 1) << "a signal must not kill the program before it cleans up\n" << r.errors;
    ASSERT_EQ(r.rows.size(), 1u) << r.errors;
    EXPECT_EQ(r.rows[0]["status"], "Conversion aborted");
    EXPECT_EQ(r.summary["converted"], "0");
    EXPECT_TRUE(fs::is_empty(out.path())) << "the partial output stays";
}

INSTANTIATE_TEST_SUITE_P(EverySessionEnd, CliStopSignals,
                         ::testing::Values(StopSignal{SIGINT, "SIGINT"},
                                           StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGHUP, "SIGHUP"},
                                           StopSignal{SIGQUIT, "SIGQUIT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliOutputFolder, RemovedDuringTheConversionFailsTheRow) {
    test::TempDir scratch;
    const fs::path folder = scratch.path() / "out";
    fs::create_directory(folder);
    CliProcess cli({"convert", "--format", "XVID-AVI", "-o", folder.string(), sourceLong()});
    ASSERT_TRUE(cli.waitForErrorText("Writing \"")) << cli.errors();
    fs::remove_all(folder);
    int code = cli.finish();
    CliResult r = cli.result();
    EXPECT_EQ(code, 1) << r.errors;
    ASSERT_EQ(r.rows.size(), 1u) << r.output;
    EXPECT_NE(r.rows[0]["status"].find("was removed during the conversion"), std::string::npos)
        << r.rows[0]["status"];
    EXPECT_EQ(r.rows[0].count("output"), 0u);
    EXPECT_EQ(r.summary["converted"], "0");
    EXPECT_EQ(r.summary["errors"], "1");
    EXPECT_EQ(r.summary["summary"], "1 error occurred");
}

struct OddInput {
    const char* name;
    std::vector<std::string> command;  // "INPUT" stands for the odd file
};

class CliInputsThatAreNoFiles : public ::testing::TestWithParam<OddInput> {};

// A FIFO would block every reader until some writer appears; a device never ends. Each command
// refuses them at once, as it refuses a folder.
TEST_P(CliInputsThatAreNoFiles, AreRefusedAtOnce) {
    test::TempDir scratch;
    const std::string fifo = scratch.file("pipe.mkv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& input : {fifo, std::string("/dev/zero"), scratch.path().string()}) {
        SCOPED_TRACE(input);
        std::vector<std::string> args;
        for (const std::string& a : GetParam().command)
            args.push_back(a == "INPUT" ? input : a == "OUT" ? scratch.path().string() : a);
        CliProcess cli(args);
        int code = cli.finish(20s);
        ASSERT_NE(code, -1) << "still running after 20 s: " << cli.errors();
        EXPECT_EQ(code, 1) << cli.errors();
        EXPECT_NE((cli.output() + cli.errors()).find("0x80070005"), std::string::npos)
            << cli.output() << cli.errors();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CliInputsThatAreNoFiles,
    ::testing::Values(OddInput{"probe", {"probe", "INPUT"}},
                      OddInput{"analyze", {"analyze", "INPUT"}},
                      OddInput{"convert", {"convert", "--format", "MKV", "-o", "OUT", "INPUT"}},
                      OddInput{"plan", {"plan", "INPUT"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliConcurrentRuns, SameBaseNameIntoOneFolderKeepsBothOutputs) {
    // Two inputs of one name in different folders, of different lengths so that the outputs
    // can be told apart, converted by two processes at once into the same folder.
    test::TempDir scratch;
    fs::create_directories(scratch.path() / "a");
    fs::create_directories(scratch.path() / "b");
    fs::create_directories(scratch.path() / "out");
    const std::string a = (scratch.path() / "a" / "clip.mkv").string();
    const std::string b = (scratch.path() / "b" / "clip.mkv").string();
    fs::copy_file(
        test::ensureFixture("cli_clip_1s_v1.mkv",
                            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
        a);
    fs::copy_file(
        test::ensureFixture("cli_clip_3s_v1.mkv",
                            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v",
                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
        b);
    const std::string out = (scratch.path() / "out").string();
    CliProcess first({"convert", "--format", "MKV", "-o", out, a});
    CliProcess second({"convert", "--format", "MKV", "-o", out, b});
    ASSERT_EQ(first.finish(), 0) << first.errors();
    ASSERT_EQ(second.finish(), 0) << second.errors();
    CliResult r1 = first.result(), r2 = second.result();
    ASSERT_EQ(r1.rows.size(), 1u);
    ASSERT_EQ(r2.rows.size(), 1u);
    const std::string o1 = r1.rows[0]["output"], o2 = r2.rows[0]["output"];
    EXPECT_NE(o1, o2);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"clip-hd.mkv", "clip-hd-1.mkv"}));
    for (const auto& [output, seconds] : {std::pair{o1, 1.0}, std::pair{o2, 3.0}}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(decodesCleanly(output));
        EXPECT_NEAR(videoSpan(output), seconds, 0.2);
    }
}

}  // namespace
}  // namespace tessaly::e2e
