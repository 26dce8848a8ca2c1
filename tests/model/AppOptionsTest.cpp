/*
 * Checks how command line arguments become options and a list of files, how the log level text is
 * read, and how the exit command is stored and started. The parsing tests are tables of cases that
 * go through parseCommandLine or parseLevelMask. The others work on state shared by the whole
 * process: the no-delete flag is put back at the end, but the exit command stays set, so the test
 * that expects it empty must come before any that sets it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "model/AppOptions.h"
#include "model/ExitCommand.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

TEST(AppOptions, Switches) {
    // Switches take - or / and either letter case, but must match whole: -LX and -N set nothing.
    // Of -A and -O the later one wins.
    struct Case {
        std::vector<std::string> args;
        // Only -L turns the log on in these rows; -A, -V and -F store their settings and leave it
        // off.
        bool log;
        LogOpenMode mode;
        uint32_t mask;
        // "D" is the default passed in below. It stays when -F is followed by a switch or another
        // dash argument, so -F -A appends to the default path.
        std::string path;
        bool noDelete;
    } cases[] = {
        {{}, false, LogOpenMode::Overwrite, 0, "D", false},
        {{"-A", "-V", "0x20", "-F", "/x.xml", "/ND"},
         false,
         LogOpenMode::Append,
         0x20,
         "/x.xml",
         true},
        {{"-L", "-V", "0x14"}, true, LogOpenMode::Overwrite, 0x14, "D", false},
        {{"/l", "/v", "017"}, true, LogOpenMode::Overwrite, 15, "D", false},
        {{"-L", "-V", "20"}, true, LogOpenMode::Overwrite, 20, "D", false},
        {{"-L", "-V"}, true, LogOpenMode::Overwrite, 0, "D", false},
        {{"-L", "-V", "abc"}, true, LogOpenMode::Overwrite, 0, "D", false},
        {{"-L", "-V", "-A"}, true, LogOpenMode::Append, 0, "D", false},
        {{"-L", "-F", "-A"}, true, LogOpenMode::Append, 0, "D", false},
        {{"-L", "-F", "/tmp/log.xml"}, true, LogOpenMode::Overwrite, 0, "/tmp/log.xml", false},
        {{"-A", "-O"}, false, LogOpenMode::Overwrite, 0, "D", false},
        {{"-O", "-a"}, false, LogOpenMode::Append, 0, "D", false},
        {{"x.avi", "-nd", "-LX", "-", "/"}, false, LogOpenMode::Overwrite, 0, "D", true},
        {{"-Nd", "-N"}, false, LogOpenMode::Overwrite, 0, "D", true},
        {{"/L", "/F", "/A"}, true, LogOpenMode::Append, 0, "D", false},
        {{"/L", "/F", "-x"}, true, LogOpenMode::Overwrite, 0, "D", false},
        {{"/L", "/f", "/home/u/My Log.xml", "/x/y"},
         true,
         LogOpenMode::Overwrite,
         0,
         "/home/u/My Log.xml",
         false},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        AppOptions o = parseCommandLine(c.args, "D");
        EXPECT_EQ(o.logEnabled, c.log);
        EXPECT_EQ(o.logMode, c.mode);
        EXPECT_EQ(o.logLevelMask, c.mask);
        EXPECT_EQ(o.logPath, c.path);
        EXPECT_EQ(o.noDelete, c.noDelete);
    }
}

TEST(AppOptions, PlainArgumentsAreFilesToAdd) {
    // Files keep their order; a lone dash, an unknown dash switch and an empty argument are
    // dropped.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {{}, {}},
        {{"a.mkv", "/home/u/My Clip.avi"}, {"a.mkv", "/home/u/My Clip.avi"}},
        // The values of -V and -F are not files; a "/" argument naming no switch is a path.
        {{"-L", "-V", "0x20", "-F", "/tmp/log.xml", "/x/y.mp4", "-ND", "b.mpg"},
         {"/x/y.mp4", "b.mpg"}},
        {{"/L", "/nd", "/A", "/media/Ünïcödé.mkv"}, {"/media/Ünïcödé.mkv"}},
        {{"-", "-x", ""}, {}},
    };
    for (const auto& c : cases) {
        AppOptions o = parseCommandLine(c.args, "D");
        EXPECT_EQ(o.files, c.files);
    }
}

TEST(AppOptions, LevelMaskInCNotation) {
    struct Case {
        const char* text;
        // A leading 0 means octal, so "010" is 8, while "08" stops before the 8 and gives 0.
        // 0x100000000 is one more than 32 bits hold and is capped at the largest value.
        uint32_t value;
    } cases[] = {{"0x14", 0x14},
                 {"0X1f", 0x1F},
                 {"010", 8},
                 {"9", 9},
                 {"12abc", 12},
                 {"", 0},
                 {"zz", 0},
                 {"08", 0},
                 {" 5", 5},
                 {"4294967295", 0xFFFFFFFFu},
                 {"0x100000000", 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(parseLevelMask(c.text), c.value) << c.text;
}

TEST(AppOptions, DefaultLogPathAndNoDeleteFlag) {
    EXPECT_EQ(defaultLogPath(), documentsFolder() + "/Tessaly-Log.xml");
    EXPECT_FALSE(noDeleteFlag());
    setNoDeleteFlag(true);
    EXPECT_TRUE(noDeleteFlag());
    // The flag belongs to the process, and later tests would see it set.
    setNoDeleteFlag(false);
}

TEST(ExitCommand, StoresProgramAndArgumentVectorLastWins) {
    EXPECT_TRUE(exitCommand().empty());
    EXPECT_FALSE(runExitCommand());  // nothing to start
    SetExitCommand("/bin/sh", {"/tmp/TSLY1A2B.sh"});
    // Replaces the first command. It is only stored: calling runExitCommand while it is set would
    // power off the machine.
    SetExitCommand(shutdownCommand().program, shutdownCommand().arguments);
    ExitCommand c = exitCommand();
    EXPECT_EQ(c.program, "systemctl");
    EXPECT_EQ(c.arguments, std::vector<std::string>{"poweroff"});
    // An argument with shell syntax stays one argument.
    SetExitCommand("/bin/sh", {"/tmp/it's; rm -rf x.sh"});
    EXPECT_EQ(exitCommand().arguments.size(), 1u);
    EXPECT_EQ(exitCommand().arguments[0], "/tmp/it's; rm -rf x.sh");
}

TEST(ExitCommand, StartsDetachedWithArgumentsAsGiven) {
    test::TempDir dir;
    // A shell would split this name at the spaces and semicolon and expand $(x), so the file
    // appears under it only if no shell reads it.
    std::string target = dir.file("made by exit command; $(x)");
    SetExitCommand("touch", {target});
    ASSERT_TRUE(runExitCommand());
    // The command runs on its own and may finish after runExitCommand returns, so the file is
    // awaited for up to 200 times 10 ms, or 2 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(target); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace tessaly
