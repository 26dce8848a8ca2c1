// Reading the version file, the C-notation numbers in it, and the error box's text.
#include <gtest/gtest.h>

#include "components/ComponentsContext.h"
#include "components/ComponentsFrontEnd.h"
#include "components/UpdateCheck.h"

namespace tessaly::test {
namespace {

TEST(VersionFile, KeysOfTheSection) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t ms, ls;
        std::string path;
    };
    // The second case puts many variations together: a byte order mark, a comment, a foreign
    // section whose 9 must not count, blanks and other letter case in names, and quotes around the
    // path. Its numbers equal the plain ones: 0x00020005 is 131077 and octal 0200000 is 65536. The
    // garbage text is given with its length, since a literal alone would end at its first zero
    // byte.
    const Case cases[] = {
        {"plain", "[Tessaly_VI1]\nFileVersionMS=131077\nFileVersionLS=65536\nPath=http://h/x.sh\n",
         131077, 65536, "http://h/x.sh"},
        {"hex, octal, CR LF, blanks, case",
         "\xEF\xBB\xBF; made by the release script\r\n[other]\r\nFileVersionMS=9\r\n"
         "  [ tessaly_vi1 ]  \r\n fileversionms = 0x00020005 \r\nFILEVERSIONLS=0200000\r\n"
         "path = \"https://h/a b.sh\" \r\n",
         0x00020005, 0200000, "https://h/a b.sh"},
        {"first occurrence wins", "[Tessaly_VI1]\nFileVersionMS=1\nFileVersionMS=2\n", 1, 0, ""},
        {"no section", "FileVersionMS=5\nFileVersionLS=5\nPath=x\n", 0, 0, ""},
        {"other section only", "[Tessaly_VI2]\nFileVersionMS=5\n", 0, 0, ""},
        {"no number", "[Tessaly_VI1]\nFileVersionMS=two\nFileVersionLS=\n", 0, 0, ""},
        {"number then text", "[Tessaly_VI1]\nFileVersionMS=12abc\nFileVersionLS=0x1G\n", 12, 1, ""},
        {"beyond 32 bits", "[Tessaly_VI1]\nFileVersionMS=0x100000000\nFileVersionLS=-1\n",
         0xFFFFFFFFu, 0xFFFFFFFFu, ""},
        {"garbage", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR[", 18), 0, 0, ""},
        {"empty", "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnouncedVersion version = parseVersionFile(c.text);
        EXPECT_EQ(version.ms, c.ms);
        EXPECT_EQ(version.ls, c.ls);
        EXPECT_EQ(version.path, c.path);
    }
    // Values are cut at 1024 characters.
    AnnouncedVersion longPath =
        parseVersionFile("[Tessaly_VI1]\nPath=" + std::string(2000, 'p') + "\n");
    // The 2000 characters are shortened, not refused, so an overlong path still gives a value.
    EXPECT_EQ(longPath.path.size(), 1024u);
}

// The prefix picks the base, so "17", "0x11" and "021" (2 * 8 + 1) are all 17.
TEST(VersionFile, UnsignedNumbersInCNotation) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Two routes lead to 0xFFFFFFFF: "-1" wraps around, as "-2" does to 0xFFFFFFFE, while
    // 4294967296 (2 to the power of 32) and anything longer stops at the greatest value. Text
    // without a digit to read, such as "--1" or a bare "0x", gives 0.
    const Case cases[] = {{"0", 0},
                          {"17", 17},
                          {"0x11", 17},
                          {"0X1f", 31},
                          {"021", 17},
                          {"  42", 42},
                          {"+7", 7},
                          {"-1", 0xFFFFFFFFu},
                          {"-2", 0xFFFFFFFEu},
                          {"4294967295", 0xFFFFFFFFu},
                          {"4294967296", 0xFFFFFFFFu},
                          {"99999999999999999999999", 0xFFFFFFFFu},
                          {"", 0},
                          {"x", 0},
                          {"--1", 0},
                          {"0x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unsignedFromText(c.text), c.value);
    }
}

// A given description is used as it is. Without one, the code is looked up, and an unknown code
// gets a fixed sentence, so the box always has a second sentence in these cases. The code is
// written as eight uppercase hexadecimal digits.
TEST(ErrorBox, TextWithTheCodeAndTheGivenOrKnownDescription) {
    EXPECT_EQ(errorBoxText(makeHresult(0x80004005), std::string("Error opening http://h/x.")),
              "Error 0x80004005 occurred. Error opening http://h/x.");
    EXPECT_EQ(errorBoxText(TRUST_E_NOSIGNATURE, std::nullopt),
              "Error 0x800B0100 occurred. The file carries no signature.");
    EXPECT_EQ(errorBoxText(makeHresult(0x8ABCDEF0), std::nullopt),
              "Error 0x8ABCDEF0 occurred. Description not available.");
}

TEST(ComponentUrls, ServerAddressAndPath) {
    EXPECT_EQ(componentUrl("https://updates.quillmar.example", "/codec/MatroskaSplitter.exe"),
              "https://updates.quillmar.example/codec/MatroskaSplitter.exe");
    // The address ends with a slash and the path begins with one; the result must have a single
    // slash between them.
    EXPECT_EQ(componentUrl("http://127.0.0.1:8080/", "/Tessaly/Tessaly_VI1.txt"),
              "http://127.0.0.1:8080/Tessaly/Tessaly_VI1.txt");
}

}  // namespace
}  // namespace tessaly::test
