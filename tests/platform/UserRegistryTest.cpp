/*
 * Tests the JSON file that stands in for the user registry, and the ProfileSection layer on top of
 * it. Most tests write through one UserRegistry and open a second one on the same path, so the
 * results come from the file and not from memory. Another group starts with a damaged, foreign or
 * unreachable file and checks what is kept, what is reported and whether the store can still be
 * used. Recovery happens in the constructor, so a handler has to be set before the object is
 * built.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// The same key that ProfileSection::tessalySettings uses, as the last test confirms.
constexpr const char* kKey = "Software\\Quillmar Systems\\Tessaly\\Settings";

TEST(UserRegistry, KeepsTypesAndTellsAbsentFromEmpty) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    EXPECT_TRUE(reg.writeString(kKey, "Number Text", "5"));
    EXPECT_TRUE(reg.writeDword(kKey, "Number", 5));
    EXPECT_TRUE(reg.writeString(kKey, "Empty", ""));

    // Values keep their type: the text "5" does not read as a number, nor the number as text. Both
    // give no value instead of a conversion.
    EXPECT_FALSE(reg.readDword(kKey, "Number Text"));
    EXPECT_FALSE(reg.readString(kKey, "Number"));
    EXPECT_EQ(reg.readDword(kKey, "Number"), 5u);
    // An empty string is a stored value, so it differs from a missing one, which gives nothing at
    // all.
    ASSERT_TRUE(reg.readString(kKey, "Empty"));
    EXPECT_EQ(*reg.readString(kKey, "Empty"), "");
    EXPECT_FALSE(reg.readString(kKey, "Missing"));
    EXPECT_EQ(reg.valueType(kKey, "Empty"), UserRegistry::ValueType::String);
}

TEST(UserRegistry, RoundTripsThroughTheFile) {
    test::TempDir dir;
    std::string path = dir.file("sub/reg.json");  // the folder is created on first write
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0x80, 0};
    // The byte 0xE9 followed by a space is not valid UTF-8, so such text needs a form in the file
    // that keeps each byte.
    const std::string notUtf8 = "caf\xe9 \xff/x";
    // A lead byte at the very end, a character that never comes: found by fuzzing, once
    // written as text and read back as U+FFFD.
    const std::string cutCharacter = "caf\xe9";
    {
        UserRegistry reg(path);
        reg.writeDword(kKey, "B", 0xFFFFFFFFu);
        reg.writeString(kKey, "A", "h\xc3\xa9llo");
        reg.writeBytes(kKey, "Blob", bytes.data(), bytes.size());
        reg.writeString(kKey, "Raw", notUtf8);
        reg.writeString(kKey, "Cut", cutCharacter);
        reg.writeDword("Software\\Other", "X", 1);
    }
    UserRegistry again(path);
    EXPECT_EQ(again.readDword(kKey, "B"), 0xFFFFFFFFu);
    EXPECT_EQ(again.readString(kKey, "A"), "h\xc3\xa9llo");
    EXPECT_EQ(again.readBytes(kKey, "Blob"), bytes);
    EXPECT_EQ(again.readString(kKey, "Raw"), notUtf8);
    EXPECT_EQ(again.readString(kKey, "Cut"), cutCharacter);
    // Names come back in the order they were first written, not sorted: B stays ahead of A.
    EXPECT_EQ(again.valueNames(kKey), (std::vector<std::string>{"B", "A", "Blob", "Raw", "Cut"}));
    EXPECT_EQ(again.subkeys("Software"), (std::vector<std::string>{"Quillmar Systems", "Other"}));
    // No temporary file may stay beside the store after writing.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(UserRegistry, NamesIgnoreCaseAndKeysDeleteWithSubkeys) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    reg.writeDword(kKey, "Task Count", 2);
    EXPECT_EQ(reg.readDword("software\\quillmar systems\\TESSALY\\settings", "task count"), 2u);
    // Writing under another spelling changes the existing value; the name keeps its first spelling
    // and no second entry appears.
    reg.writeDword(kKey, "TASK COUNT", 3);
    EXPECT_EQ(reg.valueNames(kKey), (std::vector<std::string>{"Task Count"}));
    EXPECT_EQ(reg.readDword(kKey, "Task Count"), 3u);

    // Deleting a key takes its subkeys with it but leaves the parent in place.
    EXPECT_TRUE(reg.deleteKey("Software\\Quillmar Systems"));
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_TRUE(reg.keyExists("Software"));
    // Deleting a value that is already gone returns false.
    EXPECT_FALSE(reg.deleteValue(kKey, "Task Count"));
}

TEST(UserRegistry, BatchWritesTheFileOnce) {
    test::TempDir dir;
    std::string path = dir.file("reg.json");
    UserRegistry reg(path);
    {
        // While the batch lives, writes stay in memory: reads see them, but no file exists yet.
        // The file appears when the batch goes out of scope.
        UserRegistry::Batch batch(reg);
        reg.writeDword(kKey, "One", 1);
        reg.writeDword(kKey, "Two", 2);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(reg.readDword(kKey, "Two"), 2u);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    UserRegistry again(path);
    EXPECT_EQ(again.readDword(kKey, "One"), 1u);
    EXPECT_EQ(again.readDword(kKey, "Two"), 2u);
}

struct Unreadable {
    const char* name;
    const char* contents;  // nullptr: a folder in the file's place
    const char* reason;    // part of the recovery's reason
};

// Runs the test below once for each damage listed further down.
class UserRegistryUnreadable : public ::testing::TestWithParam<Unreadable> {};

// A file that does not read as a store is moved aside byte for byte, the store starts empty,
// and what is written afterwards goes into a fresh file: nothing of the old one is lost.
TEST_P(UserRegistryUnreadable, IsMovedAsideNeverOverwritten) {
    test::TempDir dir;
    const std::string path = dir.file("reg.json");
    const Unreadable& u = GetParam();
    if (u.contents) {
        test::writeFile(path, u.contents);
    } else {
        std::filesystem::create_directory(path);
        // A file inside the folder lets the test show that the folder was moved with its contents.
        test::writeFile(path + "/inside", "x");
    }
    std::vector<StoreRecovery> reported;
    UserRegistry::setRecoveryHandler([&](const StoreRecovery& r) { reported.push_back(r); });
    UserRegistry reg(path);
    // The handler belongs to the class, not to one object, and refers to the local vector. It is
    // removed before the first ASSERT, which could leave the test early and let later tests call
    // it with a dead reference.
    UserRegistry::setRecoveryHandler({});

    ASSERT_TRUE(reg.recovery());
    const StoreRecovery& r = *reg.recovery();
    EXPECT_EQ(r.action, StoreRecovery::Action::MovedAside);
    EXPECT_EQ(r.storePath, path);
    // A result of 0 means the kept name starts with the store path and this suffix, so the file
    // stays in the same folder.
    EXPECT_EQ(r.keptAs.rfind(path + ".unreadable-", 0), 0u) << r.keptAs;
    EXPECT_NE(r.reason.find(u.reason), std::string::npos) << r.reason;
    if (u.contents) {
        EXPECT_EQ(test::readFile(r.keptAs), u.contents);
    } else {
        EXPECT_EQ(test::readFile(r.keptAs + "/inside"), "x");
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].keptAs, r.keptAs);
    const std::string message = storeRecoveryMessage(r);
    EXPECT_NE(message.find(r.keptAs), std::string::npos) << message;
    EXPECT_NE(message.find("default settings"), std::string::npos) << message;

    EXPECT_TRUE(reg.valueNames(kKey).empty());
    EXPECT_TRUE(reg.writeDword(kKey, "V", 1));
    // The write above made a fresh, readable file, so opening it again reports no recovery.
    UserRegistry again(path);
    EXPECT_FALSE(again.recovery());
    EXPECT_EQ(again.readDword(kKey, "V"), 1u);
    if (u.contents) {
        // Checked a second time, because the write in between must not touch the file that was
        // moved aside.
        EXPECT_EQ(test::readFile(r.keptAs), u.contents);
    }
}

// Each entry pairs a damage with words its reason must contain. Valid JSON is not enough: an array
// or a foreign format mark is refused as well. The first field becomes the test name, so it must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Damages, UserRegistryUnreadable,
    ::testing::Values(
        Unreadable{"MissingBrace",
                   "{\"format\": \"tessaly-registry-1\", \"keys\": [{\"path\": \"A\", "
                   "\"values\": []}]",
                   "not valid JSON"},
        Unreadable{"Truncated", "{ \"keys\": [ {\"path\": 7, \"values\": \"x\"}, ",
                   "not valid JSON"},
        Unreadable{"Garbage", "\x01\x02garbage\xff", "not valid JSON"},
        Unreadable{"Empty", "", "empty"}, Unreadable{"WhiteSpaceOnly", " \n\t\n", "empty"},
        Unreadable{"AnotherProgramsJson", "{\"keys\": [], \"format\": \"other\"}",
                   "not a Tessaly settings file"},
        Unreadable{"AnArray", "[1, 2, 3]", "not a Tessaly settings file"},
        Unreadable{"AFolder", nullptr, "a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserRegistry, TwoUnreadableFilesInOneSecondKeepBoth) {
    test::TempDir dir;
    const std::string path = dir.file("reg.json");
    test::writeFile(path, "first{");
    // The constructor moves the first file aside at once, which leaves the path free for the
    // second.
    UserRegistry one(path);
    test::writeFile(path, "second{");
    UserRegistry two(path);
    ASSERT_TRUE(one.recovery() && two.recovery());
    // Both moves can fall in the same second, so the time alone cannot make the names differ.
    EXPECT_NE(one.recovery()->keptAs, two.recovery()->keptAs);
    EXPECT_EQ(test::readFile(one.recovery()->keptAs), "first{");
    EXPECT_EQ(test::readFile(two.recovery()->keptAs), "second{");
}

TEST(UserRegistry, UnreadableValuesAreKeptInACopyAndTheRestIsUsed) {
    test::TempDir dir;
    const std::string path = dir.file("reg.json");
    // One good entry and two bad ones: "Odd" has an unknown type, and the 5e12 in "Big" is above
    // the 32-bit limit of 4294967295.
    const std::string text =
        "{\"format\": \"tessaly-registry-1\", \"keys\": [{\"path\": \"Software\\\\A\", "
        "\"values\": [{\"name\": \"Good\", \"type\": \"dword\", \"data\": 5},"
        " {\"name\": \"Odd\", \"type\": \"qword\", \"data\": 5},"
        " {\"name\": \"Big\", \"type\": \"dword\", \"data\": 5e12}]}]}";
    test::writeFile(path, text);
    UserRegistry reg(path);
    ASSERT_TRUE(reg.recovery());
    // Part of the file is usable, so it is copied rather than moved, and the good entry stays in
    // the store.
    EXPECT_EQ(reg.recovery()->action, StoreRecovery::Action::CopiedAside);
    EXPECT_NE(reg.recovery()->reason.find("2 of its entries"), std::string::npos);
    EXPECT_EQ(test::readFile(reg.recovery()->keptAs), text);
    EXPECT_EQ(reg.readDword("Software\\A", "Good"), 5u);
    EXPECT_EQ(reg.valueNames("Software\\A"), (std::vector<std::string>{"Good"}));
    EXPECT_TRUE(reg.writeDword("Software\\A", "New", 1));
    // The write leaves out the two bad entries, so the copy is where they survive.
    EXPECT_EQ(test::readFile(reg.recovery()->keptAs), text);
}

TEST(UserRegistry, AStoreThatCannotBeReachedWritesNothing) {
    test::TempDir dir;
    test::writeFile(dir.file("file"), "not a folder");
    const std::string path = dir.file("file/reg.json");  // its folder is a file
    UserRegistry reg(path);
    ASSERT_TRUE(reg.recovery());
    // Nothing could be read or moved at this path, so no kept name is given and nothing on disk
    // changes.
    EXPECT_EQ(reg.recovery()->action, StoreRecovery::Action::LeftAlone);
    EXPECT_TRUE(reg.recovery()->keptAs.empty());
    // The result reports that the file was not written, yet the value is held in memory for the
    // rest of the run.
    EXPECT_FALSE(reg.writeDword(kKey, "V", 1));
    EXPECT_EQ(reg.readDword(kKey, "V"), 1u);  // the run goes on in memory
    EXPECT_EQ(test::readFile(dir.file("file")), "not a folder");
}

TEST(UserRegistry, AMissingFileIsNoDamage) {
    test::TempDir dir;
    UserRegistry reg(dir.file("new/reg.json"));
    // A first run, with neither file nor folder, is a normal start and must not be reported as
    // damage.
    EXPECT_FALSE(reg.recovery());
    EXPECT_TRUE(reg.writeDword(kKey, "V", 1));
}

TEST(ProfileSection, SixOperations) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    ProfileSection section = ProfileSection::tessalySettings(reg);
    EXPECT_EQ(section.keyPath(), kKey);
    EXPECT_EQ(section.getInt("Preview", 7), 7u);
    section.writeInt("Preview", 0);
    // A stored zero is returned as it is; the fallback 7 is used only when the value is missing.
    EXPECT_EQ(section.getInt("Preview", 7), 0u);
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "dflt");
    section.writeString("Output Folder", std::string(""));
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "");
    // Writing nullopt removes the value, so the fallback applies again, whereas the empty string
    // above was stored and returned.
    section.writeString("Output Folder", std::nullopt);
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "dflt");
    EXPECT_FALSE(section.getBinary("Task_0"));
    uint8_t block[3] = {1, 2, 3};
    section.writeBinary("Task_0", block, 3);
    EXPECT_EQ(section.getBinary("Task_0"), (std::vector<uint8_t>{1, 2, 3}));
    // A string never reads as a number.
    section.writeString("Version", std::string("6"));
    // The text "6" is not converted, so the caller gets the fallback 0.
    EXPECT_EQ(section.getInt("Version", 0), 0u);
}

}  // namespace
}  // namespace tessaly
