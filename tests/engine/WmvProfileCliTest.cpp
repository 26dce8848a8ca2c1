// tessaly-cli wmv-profile, run as the built program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/WmvProfileText.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Falls back to the current directory when the variable is not set, so the tests can also be
// started from the build directory.
std::string cliPath() {
    const char* dir = std::getenv("TESSALY_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/tessaly-cli";
}

// Passes the options as separate arguments, after the program path and the subcommand name.
test::CommandResult runProfile(const std::vector<std::string>& options) {
    std::vector<std::string> argv{cliPath(), "wmv-profile"};
    argv.insert(argv.end(), options.begin(), options.end());
    return test::runCommand(argv);
}

TEST(WmvProfileCli, PrintsExactlyTheProfile) {
    auto r = runProfile({"--audio-bitrate", "80024", "--frame-duration", "417083",
                         "--video-bitrate", "2000000", "--width", "1280", "--height", "720"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The command must print the library's text unchanged. The argument order here is audio
    // bitrate, frame duration, video bitrate, width, height, whatever the order on the command
    // line.
    EXPECT_EQ(r.output, buildWmvProfileText(80024, 417083, 2000000, 1280, 720));
    // Checks one derived value independently of the builder: 80024 bits / 8 = 10003 bytes per
    // second.
    EXPECT_NE(r.output.find("            nAvgBytesPerSec=\"10003\" \n"), std::string::npos);
    EXPECT_TRUE(r.errors.empty());

    // Options in any order; no audio gives the video stream alone.
    r = runProfile({"--height", "480", "--width", "852", "--video-bitrate", "900000",
                    "--frame-duration", "0", "--audio-bitrate", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, buildWmvProfileText(0, 0, 900000, 852, 480));
    EXPECT_EQ(r.output.find("Audio"), std::string::npos);
}

TEST(WmvProfileCli, BadArgumentsExitWithUsageError) {
    // In order: no options, a missing height, a negative number, 2^32 (one more than 32 bits
    // hold), trailing characters after a number, an option without its value, and an unknown
    // option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--audio-bitrate", "0", "--frame-duration", "0", "--video-bitrate", "1", "--width", "2"},
        {"--audio-bitrate", "-1", "--frame-duration", "0", "--video-bitrate", "1", "--width", "2",
         "--height", "2"},
        {"--audio-bitrate", "0", "--frame-duration", "0", "--video-bitrate", "4294967296",
         "--width", "2", "--height", "2"},
        {"--audio-bitrate", "0", "--frame-duration", "12x", "--video-bitrate", "1", "--width", "2",
         "--height", "2"},
        {"--audio-bitrate", "0", "--frame-duration", "0", "--video-bitrate", "1", "--width", "2",
         "--height"},
        {"--audio-bitrate", "0", "--frame-duration", "0", "--video-bitrate", "1", "--width", "2",
         "--height", "2", "--depth", "3"},
    };
    for (const auto& options : cases) {
        auto r = runProfile(options);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(options);
        // A rejected call must leave standard output empty, so that a caller who redirects it
        // never gets a partial profile.
        EXPECT_TRUE(r.output.empty()) << testing::PrintToString(options);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(r.errors.rfind("error=", 0), 0u) << r.errors;
    }
}

TEST(WmvProfileCli, HelpNamesTheOptions) {
    auto r = test::runCommand({cliPath(), "help", "wmv-profile"});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* option :
         {"--audio-bitrate", "--frame-duration", "--video-bitrate", "--width", "--height"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tessaly
