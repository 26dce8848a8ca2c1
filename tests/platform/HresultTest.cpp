/*
 * Checks how errno values and Win32 codes turn into HRESULT numbers, including the values that
 * pass through unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Hresult.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

TEST(Hresult, MapsErrnoToWin32Numbers) {
    struct Case {
        int err;
        uint32_t hr;
    } cases[] = {
        {ENOENT, 0x80070002},      {ENOTDIR, 0x80070003}, {EACCES, 0x80070005}, {EBUSY, 0x80070020},
        {EWOULDBLOCK, 0x80070020}, {EEXIST, 0x800700B7},  {ENOSPC, 0x80070070}, {0, 0x8000FFFF},
    };
    for (auto c : cases)
        EXPECT_EQ(uint32_t(HresultFromErrno(c.err)), c.hr) << c.err;
}

TEST(Hresult, MissingFolderIsPathNotFound) {
    test::TempDir dir;
    // Both calls pass ENOENT; whether the parent folder exists decides between file and path not
    // found.
    EXPECT_EQ(uint32_t(HresultFromErrno(ENOENT, dir.file("missing.avi"))), 0x80070002u);
    EXPECT_EQ(uint32_t(HresultFromErrno(ENOENT, dir.file("nofolder/missing.avi"))), 0x80070003u);
}

TEST(Hresult, Win32CodesKeepZeroAndNegative) {
    EXPECT_EQ(HresultFromWin32(0), 0);
    EXPECT_EQ(HresultFromWin32(-5), -5);
    // Only the low 16 bits are kept: 0x12345 gives 0x2345 under the 0x8007 prefix.
    EXPECT_EQ(uint32_t(HresultFromWin32(0x12345)), 0x80072345u);
}

}  // namespace
}  // namespace tessaly
