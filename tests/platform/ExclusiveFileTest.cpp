/*
 * Opens files through ExclusiveFile with different access, sharing and creation modes and checks
 * who is let in. A first handle is held open while a second one, in the same process or in a
 * forked child, tries the same path and must get the sharing error. The last test covers the codes
 * for a missing file and a missing folder.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/ExclusiveFile.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

TEST(ExclusiveFile, SecondOpenIsRefusedAndFileKept) {
    test::TempDir dir;
    std::string path = dir.file("held.txt");
    ExclusiveFile first;
    ASSERT_EQ(first.open(path, FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenAlways),
              S_OK);
    ASSERT_EQ(first.writeAll("keep", 4), S_OK);

    ExclusiveFile second;
    // CreateAlways empties an existing file, so the sharing check has to come before the
    // truncation. Otherwise the refused call would already have destroyed the content.
    EXPECT_EQ(uint32_t(second.open(path, FileAccess::ReadWrite, FileSharing::None,
                                   FileCreation::CreateAlways)),
              0x80070020u);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(test::readFile(path), "keep");  // not truncated by the refused open

    ASSERT_EQ(first.close(), S_OK);
    // The same call succeeds once the first handle is closed, and now it does empty the file.
    EXPECT_EQ(
        second.open(path, FileAccess::ReadWrite, FileSharing::None, FileCreation::CreateAlways),
        S_OK);
    EXPECT_EQ(test::readFile(path), "");
}

TEST(ExclusiveFile, SharedReadersCoexistButExcludeWriters) {
    test::TempDir dir;
    std::string path = dir.file("data.bin");
    test::writeFile(path, "abc");
    ExclusiveFile a, b, c;
    ASSERT_EQ(a.open(path, FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting), S_OK);
    EXPECT_EQ(b.open(path, FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting), S_OK);
    // This one only reads too, but it asks for sole use while two readers hold the file, so it is
    // refused.
    EXPECT_EQ(
        uint32_t(c.open(path, FileAccess::Read, FileSharing::None, FileCreation::OpenExisting)),
        0x80070020u);
    char buf[8];
    HRESULT hr;
    EXPECT_EQ(a.read(buf, sizeof buf, hr), 3);
    // Zero marks the end of the file after the three bytes were read.
    EXPECT_EQ(a.read(buf, sizeof buf, hr), 0);
}

TEST(ExclusiveFile, AnotherProcessIsRefused) {
    test::TempDir dir;
    std::string path = dir.file("held.txt");
    ExclusiveFile held;
    ASSERT_EQ(held.open(path, FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenAlways),
              S_OK);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ExclusiveFile other;
        HRESULT hr =
            other.open(path, FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting);
        // The child reports through its exit code and leaves with _exit, so it runs no
        // destructors; otherwise its copy of dir would delete the folder the parent still uses.
        _exit(uint32_t(hr) == 0x80070020u ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ExclusiveFile, MissingFileAndFolderCodes) {
    test::TempDir dir;
    ExclusiveFile f;
    EXPECT_EQ(uint32_t(f.open(dir.file("none"), FileAccess::Read, FileSharing::None,
                              FileCreation::OpenExisting)),
              0x80070002u);
    // OpenAlways creates a missing file but not a missing folder.
    EXPECT_EQ(uint32_t(f.open(dir.file("nodir/none"), FileAccess::ReadWrite, FileSharing::None,
                              FileCreation::OpenAlways)),
              0x80070003u);
}

}  // namespace
}  // namespace tessaly
