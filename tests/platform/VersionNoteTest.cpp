/*
 * Checks how version information is read from an ELF note, and where the program puts its folders.
 * The parser tests build note sections byte by byte with note(), which writes its numbers through
 * put32(), and vary one part at a time. The file tests run the reader on the running executable,
 * on cut copies of it and on paths that hold no note. The folder tests change environment
 * variables of the whole process, so they must not run in parallel with code that reads the same
 * variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/VersionNote.h"
#include "support/TestSupport.h"

namespace tessaly {
namespace {

// Writes the lowest byte first: 0x20004 becomes 04 00 02 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// One note as tessaly_version_note() lays it out, with `extra` after the fixed information.
std::vector<uint8_t> note(const std::vector<uint8_t>& extra, uint32_t signature = 0xFEEF04BD) {
    std::vector<uint8_t> desc;
    // These 13 words make a fixed part of 52 bytes; whatever `extra` holds starts right after it.
    uint32_t words[13] = {signature, 0x10000, 0x20004, 0x10000, 0x20004, 0x10000, 0x3F,
                          0,         0x40004, 1,       0,       0,       0};
    for (uint32_t w : words)
        put32(desc, w);
    desc.insert(desc.end(), extra.begin(), extra.end());
    std::vector<uint8_t> out;
    // An ELF note opens with name size, descriptor size and type. The name size 8 counts the seven
    // letters and the closing zero.
    put32(out, 8);
    // The size is taken before the padding below, so it covers the descriptor alone.
    put32(out, uint32_t(desc.size()));
    put32(out, 1);
    // The explicit length keeps the literal's closing zero. With 8 bytes the name ends on a
    // multiple of four and needs no padding.
    for (char c : std::string("Tessaly", 8))
        out.push_back(uint8_t(c));
    out.insert(out.end(), desc.begin(), desc.end());
    // With no extra bytes the note is 12 + 8 + 52 = 72 bytes and gets no padding; with 7 extra
    // bytes it grows from 79 to 80.
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

TEST(VersionNote, ReadsOwnExecutable) {
    auto info = readVersionNote(executablePath());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->signature, VersionInfo::kSignature);
    EXPECT_EQ(info->fileType, 1u);
    ASSERT_TRUE(info->translation);
    EXPECT_EQ(info->translation->language, 0x0409);
    EXPECT_EQ(info->translation->codePage, 0xFDE9);
    EXPECT_EQ(info->string("ProductName"), "Tessaly");
    EXPECT_EQ(info->string("CompanyName"), "Quillmar Systems");
    EXPECT_EQ(info->string("FileDescription"), "Tessaly test program platform_tests");
    // A key that is absent gives an empty optional, not an empty string.
    EXPECT_FALSE(info->string("Comments"));
}

TEST(VersionNote, FilesWithoutNoteHaveNone) {
    test::TempDir dir;
    test::writeFile(dir.file("data.bin"), std::string(200, 'x'));
    EXPECT_FALSE(readVersionNote(dir.file("data.bin")));
    EXPECT_FALSE(readVersionNote(dir.file("missing")));
    EXPECT_FALSE(readVersionNote(dir.path().string()));
    // A valid ELF header whose section table lies past the end of the file.
    std::string elf(64, '\0');
    elf[0] = 0x7f, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 2, elf[5] = 1;
    // The section table is said to start at 0xF0 = 240 and to hold 3 entries of 64 bytes, so it
    // would end at 432 in a file of 64 bytes.
    elf[0x28] = char(0xF0), elf[0x3A] = 64, elf[0x3C] = 3, elf[0x3E] = 2;
    test::writeFile(dir.file("cut.elf"), elf);
    EXPECT_FALSE(readVersionNote(dir.file("cut.elf")));
}

TEST(VersionNote, TruncatedCopiesOfAnExecutableAreSafe) {
    test::TempDir dir;
    std::string exe = test::readFile(executablePath());
    // The sizes cut inside the ELF header, right after it, in the middle and one byte before the
    // end.
    for (size_t size : {size_t(10), size_t(64), exe.size() / 2, exe.size() - 1}) {
        test::writeFile(dir.file("cut"), exe.substr(0, size));
        EXPECT_FALSE(readVersionNote(dir.file("cut"))) << size;
    }
}

TEST(VersionNote, ParsesNoteVariants) {
    std::vector<uint8_t> strings = {0x09, 0x04, 0xE9, 0xFD};
    // The literal is split before the 2 because "\02" would be read as one octal escape instead of
    // a zero followed by a digit.
    static const char kStrings[] =
        "ProductName\0Tessaly\0FileVersion\0"
        "2.4.0.0\0";
    // sizeof counts the literal's implicit zero too, so an empty string follows the last pair; it
    // must not count as a third entry.
    strings.insert(strings.end(), kStrings, kStrings + sizeof kStrings);
    auto full = parseVersionNoteSection(note(strings));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->fileVersionMs, 0x20004u);
    EXPECT_EQ(full->strings.size(), 2u);
    EXPECT_EQ(full->string("FileVersion"), "2.4.0.0");

    auto fixedOnly = parseVersionNoteSection(note({}));
    ASSERT_TRUE(fixedOnly);
    EXPECT_FALSE(fixedOnly->translation);
    EXPECT_TRUE(fixedOnly->strings.empty());

    // A key without its terminated value ends the list.
    auto unterminated = parseVersionNoteSection(note({0x09, 0x04, 0xE9, 0xFD, 'K', 0, 'V'}));
    // The descriptor is 59 bytes, and the padding zero after 'V' lies outside it. A parser that
    // ran to the end of the section would take that zero as the terminator.
    ASSERT_TRUE(unterminated);
    EXPECT_TRUE(unterminated->strings.empty());

    EXPECT_FALSE(parseVersionNoteSection(note({}, 0x12345678)));
    auto cut = note({});
    // The header still announces 52 descriptor bytes, but only 44 are left.
    cut.resize(cut.size() - 8);
    EXPECT_FALSE(parseVersionNoteSection(cut));
}

TEST(Paths, Folders) {
    EXPECT_EQ(tempFolder().back(), '/');
    EXPECT_FALSE(documentsFolder().empty());
    EXPECT_NE(documentsFolder().back(), '/');
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-test-config", 1);
    EXPECT_EQ(configFolder(), "/tmp/xdg-test-config/tessaly");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_NE(configFolder().find("/.config/tessaly"), std::string::npos);

    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied before setenv(), which may invalidate the pointer from getenv(); later `saved` is
    // only tested for null.
    std::string keep = saved ? saved : "";
    // The trailing slash must not show up doubled in the result.
    setenv("XDG_DATA_HOME", "/tmp/xdg-test-data/", 1);
    EXPECT_EQ(userPluginFolder(), "/tmp/xdg-test-data/tessaly/plugins");
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    EXPECT_NE(userDataFolder().find("/.local/share/tessaly"), std::string::npos);
    EXPECT_EQ(userDataFolder().find("relative"), std::string::npos);
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// Servers and fresh accounts have no ~/Documents: the home folder takes its place; an XDG
// documents folder that exists is used.
TEST(Paths, DocumentsFolderFallsBackToTheHomeFolder) {
    test::TempDir dir;
    const std::string home = dir.file("home"), config = dir.file("config");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    // This folder is still empty, so no user-dirs.dirs names a documents folder yet.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(documentsFolder(), home);
    std::filesystem::create_directories(home + "/Documents");
    EXPECT_EQ(documentsFolder(), home + "/Documents");
    std::filesystem::create_directories(home + "/Papers");
    test::writeFile(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(documentsFolder(), home + "/Papers");
    // ~/Documents still exists here, yet the result is the home folder: a named folder that is
    // missing does not fall back to ~/Documents.
    std::filesystem::remove_all(home + "/Papers");
    EXPECT_EQ(documentsFolder(), home);  // named but missing: the home folder
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tessaly
