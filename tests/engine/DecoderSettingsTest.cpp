// The outside decoders' registry values written at start-up.
#include "engine/DecoderSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Exercises the start-up pass that brings the decoders' stored settings into line with a fixed
// table. The store tests run it on a UserRegistry backed by a JSON file in a temporary directory,
// seeded beforehand and read back afterwards. Seeding has to come before ConfigureDecoders,
// because a key absent at that moment is skipped and not created. Inside an existing key, absent
// values are filled in and present ones are judged one by one.
constexpr char kVideo[] = "Software\\GNU\\ffdshow";
constexpr char kAudio[] = "Software\\GNU\\ffdshow_audio";
constexpr char kAudioDefault[] = "Software\\GNU\\ffdshow_audio\\default";
constexpr char kDivx[] = "Software\\DivXNetworks\\DivX4Windows";

TEST(DecoderSettings, TableHoldsEveryValue) {
    auto table = decoderSettingsTable();
    // ASSERT ends the test on a table of another size, so the fixed indexes up to 23 stay in
    // range. The indexes also pin the row order: a row inserted at the front would shift every
    // check below.
    ASSERT_EQ(table.size(), 24u);
    EXPECT_STREQ(table[3].key, kVideo);
    EXPECT_STREQ(table[3].name, "xvid");
    EXPECT_EQ(table[3].value, 9u);
    EXPECT_STREQ(table[20].key, kAudioDefault);
    EXPECT_STREQ(table[20].name, "mixerOut");
    EXPECT_STREQ(table[23].name, "Extended Overlay Mode");
    EXPECT_EQ(table[23].value, 0u);
}

TEST(DecoderSettings, MissingKeysWriteNothing) {
    test::TempDir dir;
    UserRegistry store(dir.file("registry.json"));
    ConfigureDecoders(store);
    for (const char* key : {kVideo, kAudio, kAudioDefault, kDivx})
        EXPECT_FALSE(store.keyExists(key)) << key;
}

TEST(DecoderSettings, WrongOrMissingValuesAreWrittenOthersKept) {
    test::TempDir dir;
    UserRegistry store(dir.file("registry.json"));
    // No createKey call comes first: this write also brings the video key into being, which the
    // pass needs.
    store.writeDword(kVideo, "xvid", 0);        // another number: rewritten
    store.writeString(kVideo, "dx50", "9");     // a string that fits: left alone
    // With its terminating zero "nine" takes five bytes, one too many, while "9" takes two.
    store.writeString(kVideo, "mp4v", "nine");  // does not fit the 4-byte buffer: rewritten
    const uint8_t small[2] = {1, 2};
    store.writeBytes(kVideo, "mpg1", small, sizeof small);  // fits: left alone
    const uint8_t big[5] = {1, 2, 3, 4, 5};
    store.writeBytes(kVideo, "mpg2", big, sizeof big);  // too long: rewritten
    store.writeDword(kVideo, "wmv1", 12);               // already right
    store.createKey(kDivx);
    store.writeDword(kDivx, "AVC 7x Logo", 1);

    ConfigureDecoders(store);

    EXPECT_EQ(store.readDword(kVideo, "xvid"), 9u);
    EXPECT_EQ(store.readString(kVideo, "dx50"), "9");
    EXPECT_EQ(store.readDword(kVideo, "mp4v"), 9u);
    EXPECT_EQ(store.readBytes(kVideo, "mpg1"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(store.readDword(kVideo, "mpg2"), 5u);
    EXPECT_EQ(store.readDword(kVideo, "wmv1"), 12u);
    // cvid was never seeded, so this number comes from the pass filling a gap.
    EXPECT_EQ(store.readDword(kVideo, "cvid"), 1u);
    EXPECT_EQ(store.readDword(kVideo, "wvp2"), 12u);
    EXPECT_EQ(store.readDword(kDivx, "Disable Logo"), 1u);
    EXPECT_EQ(store.readDword(kDivx, "AVC 7x Logo"), 0u);
    EXPECT_EQ(store.readDword(kDivx, "Extended Overlay Mode"), 0u);
    // The audio keys did not exist.
    EXPECT_FALSE(store.keyExists(kAudio));
    EXPECT_FALSE(store.keyExists(kAudioDefault));

    // The values reach the file (a restart reads them back).
    UserRegistry reopened(dir.file("registry.json"));
    // The first store is still open here, so the values must be in the file without help from its
    // destructor.
    EXPECT_EQ(reopened.readDword(kVideo, "xvid"), 9u);
}

TEST(DecoderSettings, ParentKeyDoesNotStandForItsSubkey) {
    test::TempDir dir;
    UserRegistry store(dir.file("registry.json"));
    store.createKey(kAudio);
    ConfigureDecoders(store);
    EXPECT_EQ(store.readDword(kAudio, "ac3"), 15u);
    EXPECT_EQ(store.readDword(kAudio, "dts"), 17u);
    EXPECT_FALSE(store.keyExists(kAudioDefault));
}

}  // namespace
}  // namespace tessaly
