// PatchMatroskaAudioCodecId on hand-made byte patterns: what is relabelled, what is not, and
// where the search window ends.
#include "finishing/MatroskaPatch.h"

#include <gtest/gtest.h>

#include "platform/ExclusiveFile.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

// The explicit length 13 keeps the NUL inside the string, where a plain literal would end. The
// bytes are eight of name, the NUL, 63 A2 9E announcing a 30-byte private record, and 55, the
// record's first byte. "A_MPEG/L3" has nine letters, so it covers the name and its NUL exactly and
// nothing after it moves.
const std::string kMp3Track = std::string("A_MS/ACM\0\x63\xA2\x9E\x55", 13);
const std::string kPatched = std::string("A_MPEG/L3\x63\xA2\x9E\x55", 13);

// 0x11 occurs nowhere in the searched pattern, so padding can neither start nor complete a match.
std::string filler(size_t n) {
    return std::string(n, '\x11');
}

struct PatchCase {
    // Used as the gtest name suffix, so it must be unique and hold no spaces or punctuation.
    const char* name;
    std::string before;
    std::string after;  // equal to before: left unchanged
};

class MatroskaPatch : public ::testing::TestWithParam<PatchCase> {};

// Finding nothing to relabel still counts as success: the call returns true with S_OK even for an
// empty file, and only the patched flag tells the two outcomes apart.
TEST_P(MatroskaPatch, RelabelsOnlyTheFirstMp3TrackInTheWindow) {
    TempDir dir;
    const std::string path = dir.file("out.mkv");
    writeFile(path, GetParam().before);
    MatroskaPatchReport report;
    EXPECT_TRUE(PatchMatroskaAudioCodecId(path, &report));
    EXPECT_EQ(report.status, S_OK);
    EXPECT_EQ(report.patched, GetParam().after != GetParam().before);
    EXPECT_EQ(readFile(path), GetParam().after);
}

const std::string kPrivate(29, '\x22');  // rest of the 30-byte wave format record

// A match needs at least one more byte after its 13, both in the file and in the first 65536
// bytes. After 65536 - 13 = 65523 filler bytes the pattern fills offsets 65523 to 65535, the
// window's last, and stays; with one filler byte less it ends at 65534 and is relabelled. Likewise
// a 63-byte file ending in the pattern stays, while a trailing "x" lets it match.
INSTANTIATE_TEST_SUITE_P(
    Patterns, MatroskaPatch,
    ::testing::Values(
        PatchCase{"Mp3Track", filler(100) + kMp3Track + kPrivate,
                  filler(100) + kPatched + kPrivate},
        PatchCase{"AtFileStart", kMp3Track + kPrivate, kPatched + kPrivate},
        PatchCase{"OtherPrivateSize",
                  filler(10) + std::string("A_MS/ACM\0\x63\xA2\x9F\x55", 13) + kPrivate,
                  filler(10) + std::string("A_MS/ACM\0\x63\xA2\x9F\x55", 13) + kPrivate},
        PatchCase{"NotMpegLayer3",
                  filler(10) + std::string("A_MS/ACM\0\x63\xA2\x9E\x50", 13) + kPrivate,
                  filler(10) + std::string("A_MS/ACM\0\x63\xA2\x9E\x50", 13) + kPrivate},
        PatchCase{"NoTerminatingZero", filler(10) + "A_MS/ACM\x63\xA2\x9E\x55" + kPrivate,
                  filler(10) + "A_MS/ACM\x63\xA2\x9E\x55" + kPrivate},
        PatchCase{"TwoTracksOnlyFirst", filler(10) + kMp3Track + kPrivate + kMp3Track + kPrivate,
                  filler(10) + kPatched + kPrivate + kMp3Track + kPrivate},
        PatchCase{"BeyondTheWindow", filler(65536) + kMp3Track + kPrivate,
                  filler(65536) + kMp3Track + kPrivate},
        PatchCase{"EndsAtLastByteOfWindow", filler(65536 - 13) + kMp3Track + kPrivate,
                  filler(65536 - 13) + kMp3Track + kPrivate},
        PatchCase{"EndsOneBeforeLastByteOfWindow", filler(65536 - 14) + kMp3Track + kPrivate,
                  filler(65536 - 14) + kPatched + kPrivate},
        PatchCase{"EndsAtLastByteOfFile", filler(50) + kMp3Track, filler(50) + kMp3Track},
        PatchCase{"OneByteAfterIt", filler(50) + kMp3Track + "x", filler(50) + kPatched + "x"},
        PatchCase{"ThirteenBytes", kMp3Track, kMp3Track}, PatchCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatroskaPatchFailure, MissingFile) {
    TempDir dir;
    MatroskaPatchReport report;
    EXPECT_FALSE(PatchMatroskaAudioCodecId(dir.file("none.mkv"), &report));
    EXPECT_EQ(report.status, HresultFromWin32(kErrorFileNotFound));
    EXPECT_FALSE(report.patched);
}

// The holder shares the file for reading only, and the patch has to write, so it must fail and
// leave the bytes alone. The call also shows that the report argument can be omitted.
TEST(MatroskaPatchFailure, FileHeldByAnotherOpen) {
    TempDir dir;
    const std::string path = dir.file("out.mkv");
    const std::string bytes = filler(20) + kMp3Track + kPrivate;
    writeFile(path, bytes);
    ExclusiveFile holder;
    ASSERT_EQ(holder.open(path, FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting),
              S_OK);
    EXPECT_FALSE(PatchMatroskaAudioCodecId(path));
    holder.close();
    EXPECT_EQ(readFile(path), bytes);
}

}  // namespace
}  // namespace tessaly::test
