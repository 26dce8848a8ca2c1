// FileRewrite: planned writes are applied in order, and a failure undoes what was written.
#include "finishing/FileRewrite.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "finishing/RandomAccessFile.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

TEST(FileRewrite, AppliesEveryWriteInOrder) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    writeFile(path, "0123456789");
    RandomAccessFile file;
    ASSERT_EQ(file.open(path), S_OK);
    FileRewrite rewrite;
    rewrite.add(2, {'a', 'b'});
    rewrite.add(3, {'c'});
    rewrite.addCode(10, 0x44434241);  // "ABCD" appended
    ASSERT_EQ(rewrite.apply(file), S_OK);
    EXPECT_EQ(file.size(), 14u);
    file.close();
    EXPECT_EQ(readFile(path), "01ac456789ABCD");
}

// The file may not grow (file size limit): the in-place write made before the failing append is
// put back and the file keeps its length.
TEST(FileRewrite, FailureUndoesEarlierWrites) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    const std::string original(4096, 'x');
    writeFile(path, original + "tail");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4100, 4100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RandomAccessFile file;
        if (file.open(path) != S_OK)
            ::_exit(2);
        FileRewrite rewrite;
        rewrite.add(10, std::vector<uint8_t>(100, 'p'));
        rewrite.add(4098, std::vector<uint8_t>(64, 'q'));  // reaches past the limit
        HRESULT hr = rewrite.apply(file);
        ::_exit(hr == HresultFromWin32(kErrorFileTooLarge) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path), original + "tail");
}

TEST(FileRewrite, NeverWritesPastTheEndAndRevertsOnRequest) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    writeFile(path, "0123456789");
    RandomAccessFile file;
    ASSERT_EQ(file.open(path), S_OK);
    FileRewrite holes;
    holes.add(1, {'a'});
    holes.add(11, {'b'});  // one byte beyond the end: a hole
    EXPECT_EQ(holes.apply(file), E_INVALIDARG);
    EXPECT_EQ(file.size(), 10u);

    FileRewrite rewrite;
    rewrite.add(1, {'a'});
    rewrite.add(10, {'t', 'a', 'i', 'l'});
    ASSERT_EQ(rewrite.apply(file), S_OK);
    EXPECT_EQ(file.size(), 14u);
    ASSERT_EQ(rewrite.revert(file), S_OK);
    EXPECT_EQ(file.size(), 10u);
    file.close();
    EXPECT_EQ(readFile(path), "0123456789");
}

}  // namespace
}  // namespace tessaly::test
