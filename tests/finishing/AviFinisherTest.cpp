// AviFinisher on hand-made AVI structures: the legacy rewrite, the header-only fix, the method
// decision at its limits, index entry rules, and files that must be left exactly as they were.
#include "finishing/AviFinisher.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "finishing/AviTestFiles.h"
#include "platform/ExclusiveFile.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

constexpr uint32_t kAvihFlags = 0x900;  // interleaved, trust chunk types
constexpr uint32_t kLegacyFlags = (kAvihFlags | 0x110) & ~0x800u;
constexpr uint32_t kHeaderOnlyFlags = (kAvihFlags | 0x100) & ~0x800u;

struct Frame {
    uint32_t size;
    bool key;
};

struct Crafted {
    RiffBytes b;
    size_t avih = 0, indx = 0, dmlh = 0, movi = 0;
    std::vector<size_t> frames;
};

// hdrl with one video stream whose super index has `slots` slots; `strn` adds a stream name of
// odd length followed by its pad byte.
void headerList(Crafted& f, uint32_t totalFrames, uint32_t slots, bool strn = false) {
    f.b.begin("LIST", "hdrl");
    f.avih = f.b.chunk("avih", avihData(kAvihFlags, 0));
    f.b.begin("LIST", "strl");
    f.b.chunk("strh", std::string(56, '\0'));
    if (strn)
        f.b.chunk("strn", std::string("ab\0", 3));
    f.indx = f.b.chunk("indx", superIndexData(0, slots, "00dc"));
    f.b.end();
    f.b.begin("LIST", "odml");
    f.dmlh = f.b.chunk("dmlh", le32(totalFrames) + std::string(244, '\0'));
    f.b.end();
    f.b.end();
}

// A movi list with `frames` and a standard index of them; registers the index in the super index
// as entry `slot`.
void moviList(Crafted& f, const std::vector<Frame>& frames, uint32_t slot) {
    const size_t movi = f.b.begin("LIST", "movi");
    if (f.movi == 0) {
        // A multiplexer starts the first movi list with a small alignment chunk that no index
        // lists, so the movi start entry comes first in the index.
        f.movi = movi;
        f.b.chunk("JUNK", std::string(4, '\0'));
    }
    const uint64_t base = movi + 8;
    std::vector<StandardIndexEntry> entries;
    for (const Frame& fr : frames) {
        size_t at = f.b.chunk("00dc", std::string(fr.size, 'v'));
        f.frames.push_back(at);
        entries.push_back({uint32_t(at + 8 - base), fr.size | (fr.key ? 0 : 0x80000000u)});
    }
    size_t ix = f.b.chunk("ix00", standardIndexData("00dc", base, entries));
    f.b.end();
    if (f.indx == 0)
        return;  // no super index to register with
    const size_t entry = f.indx + 8 + 24 + 16 * size_t(slot);
    f.b.put64(entry, ix);
    f.b.put32(entry + 8, uint32_t(8 + 24 + 8 * entries.size()));
    f.b.put32(f.indx + 8 + 4, slot + 1);
}

Crafted singleRiff(const std::vector<Frame>& frames, bool strn = false) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    headerList(f, uint32_t(frames.size()), 4, strn);
    moviList(f, frames, 0);
    f.b.end();
    return f;
}

struct Entry {
    std::string id;
    uint32_t flags, offset, length;
};

std::vector<Entry> idx1At(const std::string& bytes, size_t position) {
    EXPECT_EQ(bytes.substr(position, 4), "idx1");
    const uint32_t size = readLe32(bytes, position + 4);
    EXPECT_EQ(position + 8 + size, bytes.size());
    std::vector<Entry> entries;
    for (size_t p = position + 8; p + 16 <= bytes.size(); p += 16) {
        entries.push_back({bytes.substr(p, 4), readLe32(bytes, p + 4), readLe32(bytes, p + 8),
                           readLe32(bytes, p + 12)});
    }
    return entries;
}

class AviFinisherTest : public ::testing::Test {
  protected:
    std::string write(const std::string& bytes) {
        writeFile(path_, bytes);
        return path_;
    }
    bool finish(int32_t mode = 1) { return finisher_.Finish(path_, mode); }
    std::string result() { return readFile(path_); }

    TempDir dir_;
    std::string path_ = dir_.file("out.avi");
    AviFinisher finisher_;
};

TEST_F(AviFinisherTest, SingleRiffOpenDmlBecomesLegacy) {
    Crafted f = singleRiff({{100, true}, {7, false}, {50, true}});
    const std::string before = f.b.bytes();
    write(before);
    ASSERT_TRUE(finish());
    EXPECT_EQ(finisher_.method(), AviFinishMethod::Legacy);
    const std::string after = result();

    EXPECT_EQ(after.substr(f.indx, 4), "JUNK");
    EXPECT_EQ(readLe32(after, f.indx + 4), readLe32(before, f.indx + 4));
    EXPECT_EQ(readLe32(after, f.avih + 20), kLegacyFlags);
    EXPECT_EQ(readLe32(after, f.avih + 24), 3u);  // the dmlh total
    EXPECT_EQ(readLe32(after, 4), after.size() - 8);
    EXPECT_EQ(readLe32(after, f.movi + 4), before.size() - f.movi - 8);

    auto entries = idx1At(after, before.size());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].id, "7Fxx");
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[0].offset, f.movi + 12);
    EXPECT_EQ(entries[0].length, 0u);
    const uint32_t flags[] = {0x10, 0, 0x10}, sizes[] = {100, 7, 50};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i + 1].id, "00dc");
        EXPECT_EQ(entries[i + 1].flags, flags[i]);
        EXPECT_EQ(entries[i + 1].offset, f.frames[i]);
        EXPECT_EQ(entries[i + 1].length, sizes[i]);
    }
}

TEST_F(AviFinisherTest, SecondRiffFormIsBridgedByJunk) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    headerList(f, 3, 4);
    moviList(f, {{10, true}, {12, false}}, 0);
    f.b.end();
    const size_t riff2 = f.b.begin("RIFF", "AVIX");
    const size_t movi2 = f.b.size();
    moviList(f, {{14, true}}, 1);
    f.b.end();
    const std::string before = f.b.bytes();
    write(before);
    ASSERT_TRUE(finish());
    EXPECT_EQ(finisher_.method(), AviFinishMethod::Legacy);
    const std::string after = result();

    EXPECT_EQ(after.substr(riff2, 4), "JUNK");
    EXPECT_EQ(riff2 + 8 + readLe32(after, riff2 + 4), movi2 + 12);  // up to the "movi" code
    EXPECT_EQ(readLe32(after, f.movi + 4), before.size() - f.movi - 8);
    EXPECT_EQ(readLe32(after, 4), after.size() - 8);
    auto entries = idx1At(after, before.size());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].offset, f.frames[2]);
    EXPECT_EQ(entries[3].length, 14u);
}

TEST_F(AviFinisherTest, OddSizedChunkWithPadByteIsSkipped) {
    Crafted f = singleRiff({{9, true}, {4, true}}, /*strn=*/true);
    write(f.b.bytes());
    ASSERT_TRUE(finish()) << finisher_.failureReason();
    EXPECT_EQ(finisher_.method(), AviFinishMethod::Legacy);
    EXPECT_EQ(idx1At(result(), f.b.size()).size(), 3u);
}

TEST_F(AviFinisherTest, StandardIndexFlagsAndRepeatedPositions) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    headerList(f, 1, 4);
    const size_t movi = f.b.begin("LIST", "movi");
    f.movi = movi;
    const size_t frame = f.b.chunk("01wb", std::string(20, 'a'));
    const uint64_t base = movi + 8;
    // Not a key frame; then offset 0 repeats the previous chunk's position.
    size_t ix1 = f.b.chunk(
        "ix01",
        standardIndexData("01wb", base, {{uint32_t(frame + 8 - base), 20 | 0x80000000u}, {0, 6}}));
    // A fresh super index entry starting with offset 0 points at file position 0.
    size_t ix2 = f.b.chunk("ix01", standardIndexData("01wb", base, {{0, 3}}));
    f.b.end();
    f.b.end();
    const size_t entry = f.indx + 8 + 24;
    f.b.put32(f.indx + 8 + 4, 2);
    f.b.put64(entry, ix1);
    f.b.put64(entry + 16, ix2);
    const std::string before = f.b.bytes();
    write(before);
    ASSERT_TRUE(finish()) << finisher_.failureReason();
    auto entries = idx1At(result(), before.size());
    ASSERT_EQ(entries.size(), 4u);
    // The standard indexes of one super index share the previous position: the second one's
    // offset 0 continues from the frame. Entries with equal offsets keep the order in which they
    // were found, and the super index (in the header list) is read before the movi list is met,
    // so the movi start entry, at the same offset as the frame, comes last.
    const uint32_t flags[] = {0, 0x10, 0x10}, lengths[] = {20, 6, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].id, "01wb");
        EXPECT_EQ(entries[i].offset, frame);
        EXPECT_EQ(entries[i].flags, flags[i]);
        EXPECT_EQ(entries[i].length, lengths[i]);
    }
    EXPECT_EQ(entries[3].id, "7Fxx");
    EXPECT_EQ(entries[3].offset, frame);
}

TEST_F(AviFinisherTest, FirstEntryWithOffsetZeroPointsAtFileStart) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    headerList(f, 1, 4);
    const size_t movi = f.b.begin("LIST", "movi");
    f.b.chunk("00dc", std::string(8, 'v'));
    size_t ix = f.b.chunk("ix00", standardIndexData("00dc", movi + 8, {{0, 8}}));
    f.b.end();
    f.b.end();
    f.b.put32(f.indx + 8 + 4, 1);
    f.b.put64(f.indx + 8 + 24, ix);
    const std::string before = f.b.bytes();
    write(before);
    ASSERT_TRUE(finish());
    auto entries = idx1At(result(), before.size());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, "RIFF");
    EXPECT_EQ(entries[0].offset, 0u);
    EXPECT_EQ(entries[0].flags, 0x10u);
    EXPECT_EQ(entries[1].id, "7Fxx");
}

TEST_F(AviFinisherTest, TrailingBytesAreOverwrittenByTheIndex) {
    Crafted f = singleRiff({{10, true}});
    write(f.b.bytes() + "abcde");
    ASSERT_TRUE(finish());
    const std::string after = result();
    EXPECT_EQ(after.size(), f.b.size() + 8 + 2 * 16);
    idx1At(after, f.b.size());
}

TEST_F(AviFinisherTest, LegacyAviGetsHeaderFlagsOnly) {
    RiffBytes b;
    b.begin("RIFF", "AVI ");
    b.begin("LIST", "hdrl");
    const size_t avih = b.chunk("avih", avihData(kAvihFlags | 0x10, 1));
    b.end();
    b.begin("LIST", "movi");
    const size_t frame = b.chunk("00dc", std::string(5, 'v'));
    b.end();
    b.chunk("idx1", "00dc" + le32(0x10) + le32(uint32_t(frame)) + le32(5));
    b.end();
    std::string expected = b.bytes();
    write(expected);
    ASSERT_TRUE(finish());
    EXPECT_EQ(finisher_.method(), AviFinishMethod::HeaderOnly);
    expected.replace(avih + 20, 4, le32(kHeaderOnlyFlags | 0x10));
    EXPECT_EQ(result(), expected);
}

// A file of `riffs` forms, each with a movi list, and `indxCount` super indexes.
std::string multiForm(size_t riffs, size_t indxCount) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    f.b.begin("LIST", "hdrl");
    f.avih = f.b.chunk("avih", avihData(kAvihFlags, 0));
    for (size_t i = 0; i < indxCount; ++i) {
        f.b.begin("LIST", "strl");
        size_t at = f.b.chunk("indx", superIndexData(0, 8, "00dc"));
        if (i == 0)
            f.indx = at;
        f.b.end();
    }
    f.b.end();
    for (size_t r = 0; r < riffs; ++r) {
        if (r > 0)
            f.b.begin("RIFF", "AVIX");
        moviList(f, {{4, true}}, uint32_t(r));
        f.b.end();
    }
    return f.b.bytes();
}

struct DecisionCase {
    size_t riffs, indx;
    AviFinishMethod method;
};

class AviFinisherDecision : public AviFinisherTest,
                            public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(AviFinisherDecision, ChoosesTheMethod) {
    write(multiForm(GetParam().riffs, GetParam().indx));
    ASSERT_TRUE(finish()) << finisher_.failureReason();
    EXPECT_EQ(finisher_.method(), GetParam().method);
    EXPECT_EQ(countTopLevel(walkAvi(path_), "RIFF"),
              GetParam().method == AviFinishMethod::Legacy ? 1u : GetParam().riffs);
}

INSTANTIATE_TEST_SUITE_P(Limits, AviFinisherDecision,
                         ::testing::Values(DecisionCase{4, 1, AviFinishMethod::Legacy},
                                           DecisionCase{5, 1, AviFinishMethod::HeaderOnly},
                                           DecisionCase{1, 16, AviFinishMethod::Legacy},
                                           DecisionCase{1, 17, AviFinishMethod::HeaderOnly},
                                           DecisionCase{1, 0, AviFinishMethod::HeaderOnly}));

// Size mode 0: end position + 8 + 16 x entries may reach 0x3FFFFFFF exactly.
class AviFinisherSizeLimit : public AviFinisherTest, public ::testing::WithParamInterface<int> {};

TEST_P(AviFinisherSizeLimit, LegacyUpToTheLimitExactly) {
    Crafted f;
    f.b.begin("RIFF", "AVI ");
    headerList(f, 1, 4);
    moviList(f, {{10, true}}, 0);
    const uint64_t entries = 2;
    const uint64_t end = 0x3FFFFFFFull - 8 - 16 * entries + uint64_t(GetParam());
    const size_t junk = f.b.size();
    f.b.raw("JUNK" + le32(uint32_t(end - junk - 8)));
    f.b.put32(4, uint32_t(end - 8));
    writeFile(path_, f.b.bytes());
    std::filesystem::resize_file(path_, end);  // the filler is a hole
    ASSERT_TRUE(finish(0)) << finisher_.failureReason();
    EXPECT_EQ(finisher_.method(),
              GetParam() == 0 ? AviFinishMethod::Legacy : AviFinishMethod::HeaderOnly)
        << finisher_.failureReason();
    EXPECT_EQ(std::filesystem::file_size(path_), GetParam() == 0 ? 0x3FFFFFFFull : end);
}

INSTANTIATE_TEST_SUITE_P(Mode0, AviFinisherSizeLimit, ::testing::Values(0, 1));

TEST(AviLegacySizeLimit, FollowsTheSizeMode) {
    EXPECT_EQ(aviLegacySizeLimit(0), 0x3FFFFFFFu);
    EXPECT_EQ(aviLegacySizeLimit(1), 0x7FFFFFFFu);
    EXPECT_EQ(aviLegacySizeLimit(2), 0xFFFFFFFFu);
    EXPECT_EQ(aviLegacySizeLimit(-1), 0xFFFFFFFFu);
}

TEST_F(AviFinisherTest, NoAvihWritesNothing) {
    Crafted f = singleRiff({{10, true}});
    std::string bytes = f.b.bytes();
    bytes.replace(f.avih, 4, "avix");
    write(bytes);
    EXPECT_FALSE(finish());
    EXPECT_EQ(finisher_.status(), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(result(), bytes);
}

struct Damage {
    const char* name;
    void (*apply)(Crafted& f, std::string& bytes);
};

class AviFinisherScanFailure : public AviFinisherTest,
                               public ::testing::WithParamInterface<Damage> {};

TEST_P(AviFinisherScanFailure, LeavesTheFileUntouched) {
    Crafted f = singleRiff({{10, true}, {11, false}});
    std::string bytes = f.b.bytes();
    GetParam().apply(f, bytes);
    write(bytes);
    EXPECT_FALSE(finish());
    EXPECT_EQ(finisher_.method(), AviFinishMethod::None);
    EXPECT_EQ(finisher_.status(), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_FALSE(finisher_.failureReason().empty());
    EXPECT_EQ(result(), bytes);
}

size_t ixPosition(const Crafted& f, const std::string& bytes) {
    return size_t(readLe32(bytes, f.indx + 8 + 24));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, AviFinisherScanFailure,
    ::testing::Values(
        Damage{"StandardIndexNotOfChunks",
               [](Crafted& f, std::string& b) { b.replace(ixPosition(f, b) + 8, 2, le16(3)); }},
        Damage{"SuperIndexNotOfIndexes",
               [](Crafted& f, std::string& b) { b.replace(f.indx + 8, 2, le16(2)); }},
        Damage{"ChunkLargerThanItsList",
               [](Crafted& f, std::string& b) { b.replace(f.dmlh + 4, 4, le32(100000)); }},
        Damage{"SuperIndexEntryPastTheEnd",
               [](Crafted& f, std::string& b) { b.replace(f.indx + 8 + 24, 8, le64(1u << 30)); }},
        Damage{"IndexedChunkPastTheEnd",
               [](Crafted& f, std::string& b) {
                   b.replace(ixPosition(f, b) + 8 + 24, 4, le32(1u << 30));
               }},
        Damage{"ListsNestedTooDeeply",
               [](Crafted&, std::string& b) {
                   RiffBytes deep;
                   deep.begin("RIFF", "AVI ");
                   for (int i = 0; i < 40; ++i)
                       deep.begin("LIST", "deep");
                   deep.chunk("avih", avihData(0, 0));
                   for (int i = 0; i <= 40; ++i)
                       deep.end();
                   b = deep.bytes();
               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFinisherTest, MissingFileFails) {
    EXPECT_FALSE(finisher_.Finish(dir_.file("none.avi"), 1));
    EXPECT_EQ(finisher_.status(), HresultFromWin32(kErrorFileNotFound));
    EXPECT_EQ(finisher_.method(), AviFinishMethod::None);
}

TEST_F(AviFinisherTest, FileHeldByAnotherOpenIsLeftAlone) {
    const std::string bytes = singleRiff({{10, true}}).b.bytes();
    write(bytes);
    ExclusiveFile holder;
    ASSERT_EQ(
        holder.open(path_, FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenExisting),
        S_OK);
    EXPECT_FALSE(finish());
    EXPECT_EQ(finisher_.status(), HresultFromWin32(kErrorSharingViolation));
    holder.close();
    EXPECT_EQ(result(), bytes);
}

// The index cannot be appended (file size limit): nothing of the rewrite may stay behind.
TEST_F(AviFinisherTest, FailedAppendLeavesTheFileAsItWas) {
    const std::string bytes = singleRiff({{10, true}, {20, true}}).b.bytes();
    write(bytes);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes.size(), bytes.size()};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AviFinisher finisher;
        bool ok = finisher.Finish(path_, 1);
        ::_exit(!ok && finisher.status() == HresultFromWin32(kErrorFileTooLarge) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(result(), bytes);
}

// Files from elsewhere, built to make the rewrite costly or harmful. The finisher does bounded
// work, writes nothing past the end of the file, and leaves a legacy rewrite only when the
// result reads back as one: otherwise the file gets the header fix and keeps its length.
struct Hostile {
    const char* name;
    std::string (*build)();
};

class AviFinisherForeignFile : public AviFinisherTest,
                               public ::testing::WithParamInterface<Hostile> {};

TEST_P(AviFinisherForeignFile, GetsTheHeaderFixOnly) {
    const std::string before = GetParam().build();
    write(before);
    ASSERT_TRUE(finish()) << finisher_.failureReason();
    EXPECT_EQ(finisher_.method(), AviFinishMethod::HeaderOnly);
    const std::string after = result();
    ASSERT_EQ(after.size(), before.size());
    // Only the main header's flags word differs.
    const size_t avih = before.find("avih");
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) {
            ++differing;
            EXPECT_TRUE(i >= avih + 20 && i < avih + 24) << "byte " << i << " changed";
        }
    EXPECT_LE(differing, 4u);
    EXPECT_EQ(readLe32(after, avih + 20), kHeaderOnlyFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AviFinisherForeignFile,
    ::testing::Values(
        // Every one of 2000 super index entries names the same standard index of 500 entries:
        // read naively, a million chunk reads and a 16 MB index for a 30 kB file.
        Hostile{"OneStandardIndexNamedByEverySuperIndexEntry",
                [] {
                    Crafted f;
                    f.b.begin("RIFF", "AVI ");
                    headerList(f, 500, 2000);
                    std::vector<Frame> frames(500, Frame{2, true});
                    moviList(f, frames, 0);
                    f.b.end();
                    const size_t ix = readLe32(f.b.bytes(), f.indx + 8 + 24);
                    for (uint32_t slot = 1; slot < 2000; ++slot) {
                        f.b.put64(f.indx + 8 + 24 + 16 * slot, ix);
                        f.b.put32(f.indx + 8 + 24 + 16 * slot + 8, 8 + 24 + 8 * 500);
                    }
                    f.b.put32(f.indx + 8 + 4, 2000);
                    return f.b.bytes();
                }},
        // The last form claims far more than the file holds: an index appended at its claimed
        // end would leave a hole of a gigabyte.
        Hostile{"LastRiffFormRunsPastTheEnd",
                [] {
                    Crafted f = singleRiff({{10, true}, {12, true}});
                    std::string bytes = f.b.bytes();
                    bytes.replace(4, 4, le32(1u << 30));
                    bytes.replace(f.movi + 4, 4, le32((1u << 30) - uint32_t(f.movi)));
                    return bytes;
                }},
        // The movi list sits inside another list: enlarged to the end of the file it would no
        // longer fit the list that holds it, and the result would not read back.
        Hostile{"MoviListInsideAnotherList",
                [] {
                    Crafted f;
                    f.b.begin("RIFF", "AVI ");
                    headerList(f, 2, 4);
                    f.b.begin("LIST", "wrap");
                    moviList(f, {{10, true}, {12, true}}, 0);
                    f.b.end();
                    f.b.chunk("JUNK", std::string(16, '\0'));
                    f.b.end();
                    return f.b.bytes();
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::test
