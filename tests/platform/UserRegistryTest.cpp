#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UserRegistry.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

constexpr const char* kKey = "Software\\Quillmar Systems\\Tessaly\\Settings";

TEST(UserRegistry, KeepsTypesAndTellsAbsentFromEmpty) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    EXPECT_TRUE(reg.writeString(kKey, "Number Text", "5"));
    EXPECT_TRUE(reg.writeDword(kKey, "Number", 5));
    EXPECT_TRUE(reg.writeString(kKey, "Empty", ""));

    EXPECT_FALSE(reg.readDword(kKey, "Number Text"));
    EXPECT_FALSE(reg.readString(kKey, "Number"));
    EXPECT_EQ(reg.readDword(kKey, "Number"), 5u);
    ASSERT_TRUE(reg.readString(kKey, "Empty"));
    EXPECT_EQ(*reg.readString(kKey, "Empty"), "");
    EXPECT_FALSE(reg.readString(kKey, "Missing"));
    EXPECT_EQ(reg.valueType(kKey, "Empty"), UserRegistry::ValueType::String);
}

TEST(UserRegistry, RoundTripsThroughTheFile) {
    test::TempDir dir;
    std::string path = dir.file("sub/reg.json");  // the folder is created on first write
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0x80, 0};
    const std::string notUtf8 = "caf\xe9 \xff/x";
    {
        UserRegistry reg(path);
        reg.writeDword(kKey, "B", 0xFFFFFFFFu);
        reg.writeString(kKey, "A", "h\xc3\xa9llo");
        reg.writeBytes(kKey, "Blob", bytes.data(), bytes.size());
        reg.writeString(kKey, "Raw", notUtf8);
        reg.writeDword("Software\\Other", "X", 1);
    }
    UserRegistry again(path);
    EXPECT_EQ(again.readDword(kKey, "B"), 0xFFFFFFFFu);
    EXPECT_EQ(again.readString(kKey, "A"), "h\xc3\xa9llo");
    EXPECT_EQ(again.readBytes(kKey, "Blob"), bytes);
    EXPECT_EQ(again.readString(kKey, "Raw"), notUtf8);
    EXPECT_EQ(again.valueNames(kKey), (std::vector<std::string>{"B", "A", "Blob", "Raw"}));
    EXPECT_EQ(again.subkeys("Software"), (std::vector<std::string>{"Quillmar Systems", "Other"}));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(UserRegistry, NamesIgnoreCaseAndKeysDeleteWithSubkeys) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    reg.writeDword(kKey, "Task Count", 2);
    EXPECT_EQ(reg.readDword("software\\quillmar systems\\TESSALY\\settings", "task count"), 2u);
    reg.writeDword(kKey, "TASK COUNT", 3);
    EXPECT_EQ(reg.valueNames(kKey), (std::vector<std::string>{"Task Count"}));
    EXPECT_EQ(reg.readDword(kKey, "Task Count"), 3u);

    EXPECT_TRUE(reg.deleteKey("Software\\Quillmar Systems"));
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_TRUE(reg.keyExists("Software"));
    EXPECT_FALSE(reg.deleteValue(kKey, "Task Count"));
}

TEST(UserRegistry, BatchWritesTheFileOnce) {
    test::TempDir dir;
    std::string path = dir.file("reg.json");
    UserRegistry reg(path);
    {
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

TEST(UserRegistry, DamagedFileGivesAnEmptyStore) {
    test::TempDir dir;
    std::string path = dir.file("reg.json");
    test::writeFile(path, "{ \"keys\": [ {\"path\": 7, \"values\": \"x\"}, ");
    UserRegistry reg(path);
    EXPECT_TRUE(reg.valueNames(kKey).empty());
    EXPECT_TRUE(reg.writeDword(kKey, "V", 1));
    EXPECT_EQ(UserRegistry(path).readDword(kKey, "V"), 1u);
}

TEST(ProfileSection, SixOperations) {
    test::TempDir dir;
    UserRegistry reg(dir.file("reg.json"));
    ProfileSection section = ProfileSection::tessalySettings(reg);
    EXPECT_EQ(section.keyPath(), kKey);
    EXPECT_EQ(section.getInt("Preview", 7), 7u);
    section.writeInt("Preview", 0);
    EXPECT_EQ(section.getInt("Preview", 7), 0u);
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "dflt");
    section.writeString("Output Folder", std::string(""));
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "");
    section.writeString("Output Folder", std::nullopt);
    EXPECT_EQ(section.getString("Output Folder", "dflt"), "dflt");
    EXPECT_FALSE(section.getBinary("Task_0"));
    uint8_t block[3] = {1, 2, 3};
    section.writeBinary("Task_0", block, 3);
    EXPECT_EQ(section.getBinary("Task_0"), (std::vector<uint8_t>{1, 2, 3}));
    // A string never reads as a number.
    section.writeString("Version", std::string("6"));
    EXPECT_EQ(section.getInt("Version", 0), 0u);
}

}  // namespace
}  // namespace tessaly
