// The work folder and script names, the script's lines, and the shell quoting of its paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ComponentsTestSupport.h"
#include "components/InstallerScript.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;

// The line the script must contain to wait for the program. kill -0 sends no signal and only tests
// whether the process exists. The loop ends when $1 is empty, when the process is gone, or after
// 60 rounds of one second.
const std::string kWait =
    "n=0; while [ -n \"$1\" ] && [ $n -lt 60 ] && kill -0 \"$1\" 2>/dev/null; do sleep 1; "
    "n=$((n+1)); done";

// The order is part of the contract. All installers run before the first is deleted, rmdir works
// only on a folder emptied by then, and the script removes itself last. The restart adds a single
// line, whose & keeps the shell from waiting for the program to end.
TEST(InstallerScript, LinesWithAndWithoutRestart) {
    const std::vector<std::string> installers = {"/tmp/TSLY0002/A.exe", "/tmp/TSLY0002/B.exe"};
    struct Case {
        bool restart;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true,
         {"#!/bin/sh", kWait, "'/tmp/TSLY0002/A.exe'", "'/tmp/TSLY0002/B.exe'",
          "rm -f '/tmp/TSLY0002/A.exe'", "rm -f '/tmp/TSLY0002/B.exe'",
          "'/opt/tessaly/bin/tessaly' &", "rmdir '/tmp/TSLY0002'", "rm -f '/tmp/TSLY0000.sh'"}},
        {false,
         {"#!/bin/sh", kWait, "'/tmp/TSLY0002/A.exe'", "'/tmp/TSLY0002/B.exe'",
          "rm -f '/tmp/TSLY0002/A.exe'", "rm -f '/tmp/TSLY0002/B.exe'", "rmdir '/tmp/TSLY0002'",
          "rm -f '/tmp/TSLY0000.sh'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restart ? "restart" : "no restart");
        EXPECT_EQ(installerScriptLines(installers, c.restart, "/opt/tessaly/bin/tessaly",
                                       "/tmp/TSLY0002", "/tmp/TSLY0000.sh"),
                  c.lines);
    }
}

TEST(InstallerScript, QuotedWordsReachTheShellUnchanged) {
    TempDir folder;
    // Besides quotes, blanks and a line break, the list holds two command substitutions. If the
    // shell expanded either of them, touch would create a file, which the checks after the loop
    // look for.
    const std::string texts[] = {
        "plain",
        "with space",
        "it's",
        "''",
        "$(touch " + folder.file("pwned") + ")",
        "`touch " + folder.file("pwned2") + "`",
        "$HOME ${x} \\ \\' \" ; & | < > * ? [a] ~ # !",
        "line\nbreak",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The %s format prints its argument without interpreting it or adding a newline, so the
        // output can be compared with the text byte for byte.
        CommandResult printed = runCommand({"/bin/sh", "-c", "printf '%s' " + shellQuote(text)});
        EXPECT_EQ(printed.exitCode, 0);
        EXPECT_EQ(printed.output, text);
    }
    EXPECT_FALSE(fs::exists(folder.file("pwned")));
    EXPECT_FALSE(fs::exists(folder.file("pwned2")));
}

TEST(InstallerScript, WorkFolderAndScriptSearchTheirOwnNumbers) {
    TempDir temp;
    std::string base = temp.path().string() + "/";
    fs::create_directory(temp.file("TSLY0000"));
    fs::create_directory(temp.file("TSLY0001"));

    // Numbers 0000 and 0001 are taken by the folders above, so the search stops at 0002.
    CreatedWorkFolder folder = createWorkFolder(base);
    ASSERT_EQ(folder.hr, S_OK);
    EXPECT_EQ(folder.path, base + "TSLY0002");
    struct stat st {};
    ASSERT_EQ(::stat(folder.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CreatedScript script = createScriptFile(base);
    ASSERT_EQ(script.hr, S_OK);
    EXPECT_EQ(script.path, base + "TSLY0000.sh");
    // Every line gets a newline, the last one included. The file is read back straight away, so
    // the text must have reached it when writeScript() returns.
    EXPECT_TRUE(writeScript(script.fd, {"#!/bin/sh", "true"}));
    EXPECT_EQ(readFile(script.path), "#!/bin/sh\ntrue\n");

    // The next names: folder 0003; the script skips its own taken name, a folder of a script's
    // name and a link planted under the next one (whose target stays untouched).
    fs::create_directory(temp.file("TSLY0001.sh"));
    writeFile(temp.file("target"), "keep");
    fs::create_symlink(temp.file("target"), temp.file("TSLY0002.sh"));
    EXPECT_EQ(createWorkFolder(base).path, base + "TSLY0003");
    // 0000.sh is the script made above, 0001.sh the folder and 0002.sh the link, which leaves
    // 0003.sh. Opening the link's name as an ordinary file would have written into the target
    // instead.
    CreatedScript next = createScriptFile(base);
    ASSERT_EQ(next.hr, S_OK);
    EXPECT_EQ(next.path, base + "TSLY0003.sh");
    EXPECT_TRUE(writeScript(next.fd, {"x"}));
    EXPECT_EQ(readFile(temp.file("target")), "keep");
}

TEST(InstallerScript, ATemporaryFolderThatCannotBeUsedIsReported) {
    TempDir temp;
    std::string missing = temp.path().string() + "/no such folder/";
    // A missing parent folder must end the search with an error, since no other number could
    // succeed there.
    EXPECT_EQ(createWorkFolder(missing).hr, HresultFromWin32(kErrorPathNotFound));
    CreatedScript script = createScriptFile(missing);
    EXPECT_EQ(script.hr, HresultFromWin32(kErrorPathNotFound));
    EXPECT_EQ(script.fd, -1);
}

// Small numbers are padded with zeros, and 0xFFFF is the largest that fits four digits. The folder
// is put in front unchanged, so callers supply its trailing slash.
TEST(InstallerScript, NamesAreFourUpperCaseHexDigits) {
    EXPECT_EQ(workFolderName("/tmp/", 0), "/tmp/TSLY0000");
    EXPECT_EQ(workFolderName("/tmp/", 0xABCD), "/tmp/TSLYABCD");
    EXPECT_EQ(scriptName("/var/tmp/", 0xFFFF), "/var/tmp/TSLYFFFF.sh");
}

}  // namespace
}  // namespace tessaly::test
