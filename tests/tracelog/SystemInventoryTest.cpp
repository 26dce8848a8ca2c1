// The machine's inventory: the facts read from /proc/cpuinfo, /etc/os-release and the kernel
// release, the "Processor" text, and the shape of "SystemInfo" and "Drivers32" in a real log.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "tracelog/SystemInventory.h"

namespace tessaly {
namespace {

// The third entry gives just its number, with a space instead of a tab before the colon, so key
// padding must not matter and missing details must not drop the processor.
TEST(SystemInventory, CpuInfoEntries) {
    const char* text =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Xeon(R) <Gold> & 'Co'\nstepping\t: 7\ncpu MHz\t\t: 2494.140\n"
        "flags\t\t: fpu vme\n\n"
        "processor\t: 1\nmodel name\t: Second\n\n"
        "processor : 7\n";  // a processor without its details
    auto cpus = parseCpuInfo(text);
    ASSERT_EQ(cpus.size(), 3u);
    EXPECT_EQ(cpus[0].number, 0);
    EXPECT_EQ(cpus[0].family, "6");
    EXPECT_EQ(cpus[0].model, "85");
    EXPECT_EQ(cpus[0].stepping, "7");
    EXPECT_EQ(cpus[0].vendor, "GenuineIntel");
    EXPECT_EQ(cpus[1].modelName, "Second");
    // The number is read from the text rather than counted: the entry at index 2 reports 7.
    EXPECT_EQ(cpus[2].number, 7);
    EXPECT_TRUE(cpus[2].modelName.empty());

    // Markup characters in the model name are escaped, the number is padded to two digits and the
    // clock loses its fraction, so 2494.140 becomes 2494.
    EXPECT_EQ(processorText(cpus[0], "x86_64"),
              "name=\"cpu 00\" description=\"Intel(R) Xeon(R) &lt;Gold&gt; &amp; &apos;Co&apos;\" "
              "identifier=\"x86_64 Family 6 Model 85 Stepping 7, GenuineIntel\" MHz=\"2494\"");
    // An attribute without data is left out whole instead of written empty. Here no family, model
    // or stepping was read, so there is no identifier even though the architecture is passed in.
    EXPECT_EQ(processorText(cpus[1], "x86_64"), "name=\"cpu 01\" description=\"Second\"");
    EXPECT_EQ(processorText(cpus[2], "aarch64"), "name=\"cpu 07\"");
    // A clock that is not a number drops the MHz attribute, and a default entry counts as
    // processor 0.
    CpuEntry odd;
    odd.mhz = "unknown";
    EXPECT_EQ(processorText(odd, "x86_64"), "name=\"cpu 00\"");
}

TEST(SystemInventory, OsReleaseNameAndKernelNumbers) {
    // PRETTY_NAME wins although NAME stands first. The lines below use NAME as the fallback, with
    // single quotes or none, and empty input gives an empty name.
    EXPECT_EQ(parseOsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                 "(bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(parseOsReleaseName("NAME='Plain'\n"), "Plain");
    EXPECT_EQ(parseOsReleaseName("NAME=Bare\n# comment\n"), "Bare");
    EXPECT_EQ(parseOsReleaseName(""), "");
    // Parts that are absent or not numeric count as 0. In "6.1.0-18-amd64" the build is the third
    // dotted part, 0, and the 18 after the dash is ignored.
    struct Case {
        const char* release;
        int major, minor, build;
    } cases[] = {{"6.1.0-18-amd64", 6, 1, 0},
                 {"6.18.44-fc-v1782", 6, 18, 44},
                 {"5.15", 5, 15, 0},
                 {"4", 4, 0, 0},
                 {"abc", 0, 0, 0},
                 {"", 0, 0, 0}};
    for (const auto& c : cases) {
        KernelNumbers k = parseKernelRelease(c.release);
        EXPECT_EQ(k.major, c.major) << c.release;
        EXPECT_EQ(k.minor, c.minor) << c.release;
        EXPECT_EQ(k.build, c.build) << c.release;
    }
}

// Runs one writer against a fresh log and returns the file's text. No session start is written, so
// the text begins with the writer's own element, which the prefix checks below depend on. Depth 0
// afterwards proves that the writer closed what it opened, and Close comes before the read so that
// buffered text is in the file.
std::string dump(const std::function<HRESULT(TraceLog&)>& writer) {
    test::TempDir dir;
    TraceLog log;
    EXPECT_EQ(log.Open(dir.file("log.xml"), 0, LogOpenMode::Overwrite), S_OK);
    EXPECT_EQ(writer(log), S_OK);
    EXPECT_EQ(log.depth(), 0u);
    log.Close();
    return test::readFile(dir.file("log.xml"));
}

TEST(SystemInventory, SystemInfoOfThisMachine) {
    std::string text = dump([](TraceLog& log) { return DumpSystemInfo(log); });
    // Real values differ between machines, so the searches pin names, order and indent: three
    // spaces for a child of SystemInfo, six for a Processor inside Processors.
    size_t version = text.find("   <SystemVersion major=\"");
    size_t processors = text.find("   <Processors architecture=\"0x");
    size_t firstCpu = text.find("      <Processor name=\"cpu 00\"");
    size_t memory = text.find("   <MemoryStatus load=\"");
    // These must stop the test, because npos is the largest size_t: a missing MemoryStatus would
    // still satisfy the firstCpu < memory check.
    ASSERT_NE(version, std::string::npos) << text;
    ASSERT_NE(processors, std::string::npos) << text;
    ASSERT_NE(firstCpu, std::string::npos) << text;
    ASSERT_NE(memory, std::string::npos) << text;
    // With position 0, rfind can match just at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("<SystemInfo>\r\n", 0), 0u);
    EXPECT_LT(version, processors);
    EXPECT_LT(processors, firstCpu);
    EXPECT_LT(firstCpu, memory);
    char count[64];
    // The closing bracket in the pattern pins count as the last attribute of its start tag.
    std::snprintf(count, sizeof count, "count=\"%ld\">", ::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_NE(text.find(count), std::string::npos) << text;
    EXPECT_NE(text.find("servicepack=\""), std::string::npos);
    EXPECT_EQ(text.find("totalphysical=\"0\""), std::string::npos);
    EXPECT_NE(text.find("</SystemInfo>\r\n"), std::string::npos);
}

TEST(SystemInventory, DriversWithTheirFingerprints) {
    // The running test binary serves as a module file that is sure to exist, while the plugin path
    // is expected to be absent.
    std::string self = executablePath();
    std::vector<DriverModule> modules = {componentModule("/opt/tessaly/plugins/avcodec.so"),
                                         {"libself.so.1", self}};
    EXPECT_EQ(modules[0].name, "avcodec");
    std::string text = dump([&](TraceLog& log) { return DumpDrivers32(log, modules); });
    // 0x80070003 is "path not found". An unreadable module still gets its entry with the error
    // inside, and the dump as a whole returns S_OK.
    EXPECT_EQ(text.rfind("<Drivers32>\r\n   <Driver32 name=\"avcodec\">\r\n"
                         "      <FileInfo path=\"/opt/tessaly/plugins/avcodec.so\">\r\n"
                         "         <FileStats error=\"0x80070003\" />\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("   <Driver32 name=\"libself.so.1\">\r\n      <FileInfo path=\"" + self),
              std::string::npos);
    EXPECT_NE(text.find("<FileVersionInfo fileversion="), std::string::npos);
    EXPECT_NE(text.find("</Drivers32>\r\n"), std::string::npos);
    // A test program links no media library.
    for (const DriverModule& m : loadedMediaLibraries())
        EXPECT_EQ(m.name.find("libav"), 0u) << m.name;
}

}  // namespace
}  // namespace tessaly
