/*
 * Checks the log text WriteFileInfo produces for a path: a FileInfo element with file statistics,
 * version details when the file carries a version note, and in some cases an MD5 hash. The tests
 * of that text go through fileInfoLines, which makes one call on a scratch log, closes it and
 * returns its lines, so both content and order are compared. Inputs are the running test program,
 * data files and small ELF images from elfWithNote. The note reader and fileAttributeWord are also
 * called directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "platform/ExclusiveFile.h"
#include "platform/Paths.h"
#include "platform/VersionNote.h"
#include "support/TestSupport.h"
#include "tracelog/FileInfo.h"
#include "tracelog/LogSession.h"

namespace tessaly {
namespace {

// Appends v as little-endian bytes. Counts above 8 pad with zeros; the i < 8 test is needed
// because shifting a 64-bit value by 64 or more is undefined.
void put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char(i < 8 ? v >> (8 * i) : 0);
}

// A minimal ELF64 file whose only payload is a ".tessaly.version" note with the fixed
// information, version 1.2.3.4 / 5.6.7.8, followed by `extra`.
std::string elfWithNote(const std::string& extra) {
    std::string desc;
    uint32_t words[13] = {0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0x50006, 0x70008, 0x3F,
                          0,          0x40004, 2,       0,       0,       0};
    for (uint32_t w : words)
        put(desc, w, 4);
    desc += extra;
    // A note is three 32-bit words (name size, data size, type), then name and data. The name size
    // 8 counts the closing zero, hence the explicit string length.
    std::string note;
    put(note, 8, 4);
    put(note, desc.size(), 4);
    put(note, 1, 4);
    note += std::string("Tessaly\0", 8) + desc;
    while (note.size() % 4)
        note += '\0';
    // Section headers refer to names by offset into this table: ".shstrtab" is at 1 and
    // ".tessaly.version" at 11. Renaming a section changes those offsets and the length 28.
    const std::string names = std::string("\0.shstrtab\0.tessaly.version\0", 28);

    // The header's 64 bytes are reserved here and filled last, once the table offset is known.
    // With an empty `extra` the names start at 64, the note at 96 and the table at 168, 360 bytes
    // in all.
    std::string file(64, '\0');
    size_t namesOffset = file.size();
    file += names;
    while (file.size() % 8)
        file += '\0';
    size_t noteOffset = file.size();
    file += note;
    while (file.size() % 8)
        file += '\0';
    size_t tableOffset = file.size();
    file += std::string(64, '\0');  // the null section
    std::string sh;
    put(sh, 1, 4), put(sh, 3, 4), put(sh, 0, 16), put(sh, namesOffset, 8), put(sh, names.size(), 8),
        put(sh, 0, 24);
    put(sh, 11, 4), put(sh, 7, 4), put(sh, 2, 8), put(sh, 0, 8), put(sh, noteOffset, 8),
        put(sh, note.size(), 8), put(sh, 0, 8), put(sh, 4, 8), put(sh, 0, 8);
    file += sh;

    // The literal is split because in one piece the E would be read as a further digit of the hex
    // escape.
    std::string header =
        "\x7f"
        "ELF";
    header += char(2), header += char(1), header += char(1);
    header.resize(16, '\0');
    put(header, 1, 2), put(header, 0x3E, 2), put(header, 1, 4), put(header, 0, 8),
        put(header, 0, 8), put(header, tableOffset, 8), put(header, 0, 4), put(header, 64, 2),
        put(header, 0, 2), put(header, 0, 2), put(header, 64, 2), put(header, 3, 2),
        put(header, 1, 2);
    file.replace(0, 64, header);
    return file;
}

// The lines of the log file written for one WriteFileInfo call.
std::vector<std::string> fileInfoLines(const std::string& target, uint32_t mask) {
    test::TempDir dir;
    TraceLog log;
    EXPECT_EQ(log.Open(dir.file("log.xml"), mask, LogOpenMode::Overwrite), S_OK);
    EXPECT_EQ(WriteFileInfo(log, target), S_OK);
    EXPECT_EQ(log.depth(), 0u);
    log.Close();
    std::string text = test::readFile(dir.file("log.xml"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

std::string md5sumOf(const std::string& path) {
    auto r = test::runCommand({"md5sum", path});
    std::string hex = r.output.substr(0, 32);
    for (auto& c : hex)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return "0x" + hex;
}

// Fixes only the shape of a good statistics line, including its three-space indent; a line
// carrying an error attribute does not match.
const std::regex kStats(
    R"(   <FileStats attributes="0x[0-9A-F]{8}" size="\d+" creation="\d\d/\d\d/\d\d \d\d:\d\d:\d\d" lastaccess="\d\d/\d\d/\d\d \d\d:\d\d:\d\d" lastwrite="\d\d/\d\d/\d\d \d\d:\d\d:\d\d" />)");

TEST(FileInfo, ProgramWithVersionNote) {
    const std::string exe = executablePath();
    auto lines = fileInfoLines(exe, 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "<FileInfo path=\"" + TraceLog::Escape(exe) + "\">");
    EXPECT_TRUE(std::regex_match(lines[1], kStats)) << lines[1];
    EXPECT_NE(lines[1].find("size=\"" + std::to_string(std::filesystem::file_size(exe)) + "\""),
              std::string::npos);
    EXPECT_EQ(lines[2],
              "   <FileVersionInfo fileversion=\"0x0002000400000000\" "
              "productversion=\"0x0002000400000000\" "
              "description=\"Tessaly test program tracelog_tests\" "
              "fileversionstring=\"2.4.0.0\" productname=\"Tessaly\" "
              "productversionstring=\"2.4.0.0\" company=\"Quillmar Systems\" "
              "copyright=\"Copyright (C) 2026 Quillmar Systems\" />");
    EXPECT_EQ(lines[3], "</FileInfo>");

    // With a version note the hash appears only on request, after the version line.
    // DataFileGetsStatsAndHash shows that a file without a note is hashed even with mask 0.
    auto hashed = fileInfoLines(exe, kTraceFileHash);
    ASSERT_EQ(hashed.size(), 5u);
    EXPECT_EQ(hashed[3], "   <FileHash value=\"" + md5sumOf(exe) + "\" />");
}

TEST(FileInfo, DataFileGetsStatsAndHash) {
    test::TempDir dir;
    std::string path = dir.file("data & <stuff>.bin");
    std::string data;
    for (int i = 0; i < 40000; ++i)
        data += char(i * 7);
    test::writeFile(path, data);
    struct timespec times[2] = {{1041480306, 0}, {1041480306, 0}};  // 01/02/03 04:05:06 UTC
    // Times are set after the write, which would otherwise replace them. Creation time cannot be
    // set this way, so only its format is checked.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ::chmod(path.c_str(), 0644);

    auto lines = fileInfoLines(path, 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "<FileInfo path=\"" + dir.path().string() + "/data &amp; &lt;stuff&gt;.bin\">");
    EXPECT_TRUE(std::regex_match(lines[1], kStats)) << lines[1];
    EXPECT_NE(lines[1].find("attributes=\"0x00000020\" size=\"40000\""), std::string::npos);
    std::string when = logTimestamp(1041480306);
    EXPECT_NE(lines[1].find("lastaccess=\"" + when + "\" lastwrite=\"" + when + "\""),
              std::string::npos);
    EXPECT_EQ(lines[2], "   <FileHash value=\"" + md5sumOf(path) + "\" />");
    EXPECT_EQ(lines[3], "</FileInfo>");
}

// The holder keeps the file open without sharing until the test ends. The statistics are still
// logged, and the requested hash is left out with no error element.
TEST(FileInfo, BusyFileHasNoHash) {
    test::TempDir dir;
    std::string path = dir.file("busy.bin");
    test::writeFile(path, "abc");
    ExclusiveFile holder;
    ASSERT_EQ(holder.open(path, FileAccess::Read, FileSharing::None, FileCreation::OpenExisting),
              S_OK);
    auto lines = fileInfoLines(path, kTraceFileHash);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[1], kStats)) << lines[1];
}

// The code tells a missing file in an existing folder (ending 0002) from a missing folder (ending
// 0003). WriteFileInfo still returns S_OK, which fileInfoLines checks.
TEST(FileInfo, MissingPathGivesOneErrorElement) {
    test::TempDir dir;
    auto lines = fileInfoLines(dir.file("gone.dll"), kTraceFileHash);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"<FileInfo path=\"" + dir.file("gone.dll") + "\">",
                                        "   <FileStats error=\"0x80070002\" />", "</FileInfo>"}));
    auto folder = fileInfoLines(dir.file("none/gone.dll"), 0);
    ASSERT_EQ(folder.size(), 3u);
    EXPECT_EQ(folder[1], "   <FileStats error=\"0x80070003\" />");
}

TEST(FileInfo, VersionNoteWithoutStringsAndWithEscapedStrings) {
    test::TempDir dir;
    test::writeFile(dir.file("bare.so"), elfWithNote(""));
    auto bare = fileInfoLines(dir.file("bare.so"), 0);
    ASSERT_EQ(bare.size(), 4u);
    EXPECT_EQ(bare[2],
              "   <FileVersionInfo fileversion=\"0x0001000200030004\" "
              "productversion=\"0x0005000600070008\" />");

    // sizeof counts the literal's own closing zero, so the list ends with two zeros. The note
    // stores the company first, but the log writes productname before company.
    static const char kStrings[] = "CompanyName\0Q & \"Q\"\0ProductName\0T\xc3\xa9\0";
    std::string strings =
        std::string("\x09\x04\xe9\xfd", 4) + std::string(kStrings, sizeof kStrings);
    test::writeFile(dir.file("named.so"), elfWithNote(strings));
    auto named = fileInfoLines(dir.file("named.so"), 0);
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named[2],
              "   <FileVersionInfo fileversion=\"0x0001000200030004\" "
              "productversion=\"0x0005000600070008\" productname=\"T&#xe9;\" "
              "company=\"Q &amp; &quot;Q&quot;\" />");
}

// Overwrites each byte in turn with three values: the good file has 368 bytes, so 1104 variants
// are read. Either answer is accepted for a variant, as long as some still yield a note.
TEST(FileInfo, DamagedVersionNotesNeverReadOutOfBounds) {
    test::TempDir dir;
    static const char kStrings[] =
        "\x09\x04\xe9\xfd"
        "A\0B";
    const std::string good = elfWithNote(std::string(kStrings, sizeof kStrings));
    test::writeFile(dir.file("good"), good);
    ASSERT_TRUE(readVersionNote(dir.file("good")));
    int withNote = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        for (char value : {char(0xFF), char(0x80), char(0x00)}) {
            std::string bad = good;
            bad[at] = value;
            test::writeFile(dir.file("bad"), bad);
            if (readVersionNote(dir.file("bad")))  // must not crash or read past the file
                ++withNote;
        }
    }
    EXPECT_GT(withNote, 0);
}

// The values combine bits: no write permission adds 0x01, a leading dot in the last name adds
// 0x02, and a true second argument adds 0x400. The name ".." starts with a dot yet does not count
// as hidden.
TEST(FileInfo, AttributeWord) {
    EXPECT_EQ(fileAttributeWord(S_IFREG | 0644, false, "/a/b.dll"), 0x20u);
    EXPECT_EQ(fileAttributeWord(S_IFREG | 0444, false, "/a/b.dll"), 0x21u);
    EXPECT_EQ(fileAttributeWord(S_IFREG | 0600, false, "/a/.hidden"), 0x22u);
    EXPECT_EQ(fileAttributeWord(S_IFDIR | 0755, false, "/a"), 0x10u);
    EXPECT_EQ(fileAttributeWord(S_IFDIR | 0755, false, "/a/.."), 0x10u);
    EXPECT_EQ(fileAttributeWord(S_IFIFO | 0600, false, "/p"), 0x40u);
    EXPECT_EQ(fileAttributeWord(S_IFREG | 0644, true, "link"), 0x420u);
}

}  // namespace
}  // namespace tessaly
