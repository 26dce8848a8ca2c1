/*
 * Checks the log writer by producing real files in a temporary directory and comparing their
 * contents, along with the text helpers for escaping, GUIDs and error messages. A session runs in
 * a fixed order: Open takes the file, writeLogStart writes the declaration and the root start tag,
 * records follow, and writeLogExit ends the root and closes the log. The depth counter links these
 * steps, since start tags raise it, end tags lower it and it sets the indent of each line. A fixed
 * time keeps the expected root tag constant.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "support/TestSupport.h"
#include "tracelog/LogSession.h"
#include "tracelog/TraceLog.h"

namespace tessaly {
namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// 2003-01-02 04:05:06 in the test's time zone (UTC).
std::time_t fixedTime() {
    // The zone is set and reloaded so that local-time formatting gives the same hour on every
    // machine. It stays set for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm t {};
    // Years count from 1900 and months from 0, so 103 and 0 mean January 2003.
    t.tm_year = 103;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    return timegm(&t);
}

// A valid UTF-8 sequence becomes one reference to its code point: E2 82 AC carries the bits 2, 02
// and 2C, which join to 20AC. Bytes that form no valid sequence are escaped one by one, so bad
// input loses nothing. 0x7F passes unchanged and 0x80 is the first high value escaped.
TEST(TraceLog, EscapesByCodePointAndByte) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
        {"x>\"y\"", "x&gt;&quot;y&quot;"},
        {"line\nbreak\ttab", "line&#xa;break&#x9;tab"},
        {"\x7f", "\x7f"},
        {"\x80", "&#x80;"},
        {"caf\xc3\xa9", "caf&#xe9;"},  // é as UTF-8
        {"caf\xe9", "caf&#xe9;"},      // a lone byte 0xE9
        {"\xe2\x82\xac", "&#x20ac;"},  // €
        {"\xf0\x9f\x98\x80", "&#x1f600;"},
        {"\xc0\xaf", "&#xc0;&#xaf;"},            // overlong
        {"\xed\xa0\x80", "&#xed;&#xa0;&#x80;"},  // surrogate
        {"\xe2\x82", "&#xe2;&#x82;"},            // cut short
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceLog::Escape(c.in), c.out) << c.in;
    // The explicit length keeps the zero byte in the view; a plain C string would end at "a".
    EXPECT_EQ(TraceLog::Escape(std::string_view("a\0b", 3)), "a&#x0;b");
}

TEST(TraceLog, GuidTextAndErrorBoxText) {
    EXPECT_EQ(TraceLog::GuidText(nullptr), "{00000000-0000-0000-0000-000000000000}");
    Guid g = "{1b544c20-fd0b-11ce-8c63-00aa0044b51e}"_guid;
    EXPECT_EQ(TraceLog::GuidText(&g), "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}");
    // A code without a known message gets the fallback sentence, and text passed by the caller, as
    // in the last case, takes the place of the description.
    EXPECT_EQ(errorBoxText(makeHresult(0x80041234)),
              "Error 0x80041234 occurred. Description not available.");
    EXPECT_EQ(errorBoxText(makeHresult(0x80070002)),
              "Error 0x80070002 occurred. The system cannot find the file specified.");
    EXPECT_EQ(errorBoxText(E_FAIL, std::string("Cannot render.")),
              "Error 0x80004005 occurred. Cannot render.");
}

TEST(TraceLog, WritesRecordsByteForByte) {
    test::TempDir dir;
    std::string path = dir.file("log.xml");
    TraceLog log;
    ASSERT_EQ(log.Open(path, 0x14, LogOpenMode::Overwrite), S_OK);
    EXPECT_TRUE(log.IsOpen());
    // The mask is stored and reported but does not filter these write calls: other tests open with
    // mask 0 and their records still reach the file.
    EXPECT_EQ(log.LevelMask(), 0x14u);
    EXPECT_EQ(writeLogStart(log, "Tessaly <\xc3\xa9>", fixedTime()), S_OK);
    {
        TraceLog::Scope lock(log);
        log.BeginElement("SystemInfo");
        log.BeginElement("Trace", "context=\"%s\"", "VideoProcessor::Receive");
        log.WriteElement("MediaSampleAttributes", "start=\"%lld\"", 400000LL);
        log.EndElement("Trace");
        log.EndElement("SystemInfo");
        // Attribute text is formatted as given, so the caller has to escape values first, as done
        // here for the apostrophe.
        log.WriteElement("Trace", "context=\"StartConvert\" error=\"%s\" hresult=\"0x%.8X\"",
                         TraceLog::Escape("can't run graph").c_str(), 0x8000FFFFu);
        // The line is indented at the current depth and its "\n" is written as "\r\n", but the
        // markup itself is left as passed.
        log.WriteFormatted("<%s/>\n", "x");
        log.Flush();
    }
    // The root element opened by writeLogStart is still open, hence 1 and not 0.
    EXPECT_EQ(log.depth(), 1u);
    EXPECT_EQ(writeLogExit(log), S_OK);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.depth(), 0u);
    EXPECT_EQ(test::readFile(path),
              std::string(kDeclaration) +
                  "<Log application=\"Tessaly &lt;&#xe9;&gt;\" timestamp=\"01/02/03 04:05:06\">\r\n"
                  "   <SystemInfo>\r\n"
                  "      <Trace context=\"VideoProcessor::Receive\">\r\n"
                  "         <MediaSampleAttributes start=\"400000\" />\r\n"
                  "      </Trace>\r\n"
                  "   </SystemInfo>\r\n"
                  "   <Trace context=\"StartConvert\" error=\"can&apos;t run graph\" "
                  "hresult=\"0x8000FFFF\" />\r\n"
                  "   <x/>\r\n"
                  "</Log>\r\n");
}

TEST(TraceLog, AppendAddsASecondRunOverwriteStartsAfresh) {
    test::TempDir dir;
    std::string path = dir.file("log.xml");
    std::time_t t = fixedTime();
    // The first pass also shows that Append creates a missing file. Each run adds its own
    // declaration and root element.
    for (int run = 0; run < 2; ++run) {
        TraceLog log;
        ASSERT_EQ(log.Open(path, 0, LogOpenMode::Append), S_OK);
        writeLogStart(log, "Tessaly", t);
        writeLogExit(log);
    }
    const std::string oneRun = std::string(kDeclaration) +
                               "<Log application=\"Tessaly\" timestamp=\"01/02/03 04:05:06\">\r\n"
                               "</Log>\r\n";
    EXPECT_EQ(test::readFile(path), oneRun + oneRun);

    TraceLog log;
    ASSERT_EQ(log.Open(path, 0, LogOpenMode::Overwrite), S_OK);
    writeLogStart(log, "Tessaly", t);
    writeLogExit(log);
    EXPECT_EQ(test::readFile(path), oneRun);
}

TEST(TraceLog, SecondOpenerIsRefusedAndFirstLogUntouched) {
    test::TempDir dir;
    std::string path = dir.file("log.xml");
    TraceLog first;
    ASSERT_EQ(first.Open(path, 0, LogOpenMode::Overwrite), S_OK);
    writeLogStart(first, "Tessaly", fixedTime());
    // Read while the log is still open. The final comparison holds only if the start text has
    // already reached the file here.
    const std::string before = test::readFile(path);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code because a failed expectation there would not reach
    // the parent. _exit skips destructors and exit handlers, so the child does not close the
    // inherited log or run on into other tests.
    if (pid == 0) {
        TraceLog second;
        HRESULT hr = second.Open(path, 0, LogOpenMode::Overwrite);
        _exit(uint32_t(hr) == 0x80070020u && !second.IsOpen() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Refusal inside one process needs its own check, since POSIX fcntl locks do not conflict
    // within the process that holds them.
    TraceLog sameProcess;
    EXPECT_EQ(uint32_t(sameProcess.Open(path, 0, LogOpenMode::Overwrite)), 0x80070020u);
    // Overwrite must not truncate the file before the opener has won it, or a refused attempt
    // would wipe the first log.
    EXPECT_EQ(test::readFile(path), before);
    first.WriteLine("<More />\n");
    writeLogExit(first);
    EXPECT_EQ(test::readFile(path), before + "   <More />\r\n</Log>\r\n");
}

TEST(TraceLog, ClosedLogFailsWritesAndKeepsDepthRules) {
    TraceLog log;
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Flush(), S_OK);
    EXPECT_EQ(log.Close(), S_OK);
    EXPECT_EQ(log.WriteLine("x\n"), E_UNEXPECTED);
    EXPECT_EQ(log.BeginElement("A"), E_UNEXPECTED);
    EXPECT_EQ(log.depth(), 0u);  // a failed start tag leaves the depth

    test::TempDir dir;
    ASSERT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    // Close leaves the depth at 2. The end tags then bring it to 1 and 0, and the surplus one
    // stays at 0 instead of wrapping the unsigned counter.
    log.BeginElement("A");
    log.BeginElement("B");
    log.Close();
    EXPECT_EQ(log.EndElement("B"), E_UNEXPECTED);
    EXPECT_EQ(log.depth(), 1u);  // an end tag decrements even when its write fails
    log.EndElement("A");
    log.EndElement("A");
    EXPECT_EQ(log.depth(), 0u);

    EXPECT_EQ(uint32_t(log.Open(dir.file("missing/log.xml"), 0x20, LogOpenMode::Overwrite)),
              0x80070003u);
    EXPECT_FALSE(log.IsOpen());
    // A failed Open does not take over the mask it was given, 0x20.
    EXPECT_EQ(log.LevelMask(), 0u);
}

TEST(TraceLog, LongRunsSpillTheBufferInOrder) {
    test::TempDir dir;
    std::string path = dir.file("log.xml");
    TraceLog log;
    ASSERT_EQ(log.Open(path, 0, LogOpenMode::Overwrite), S_OK);
    std::string expected;
    // The records come to 108,890 bytes, and comparing the whole file catches a line lost,
    // repeated or moved where the buffer is emptied.
    for (int i = 0; i < 5000; ++i) {
        log.WriteElement("Trace", "pos=\"%d\"", i);
        expected += "<Trace pos=\"" + std::to_string(i) + "\" />\r\n";
    }
    log.Close();
    EXPECT_EQ(test::readFile(path), expected);
}

}  // namespace
}  // namespace tessaly
