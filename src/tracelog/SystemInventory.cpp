/*
 * Collects facts about the machine and the media libraries and writes them to the trace log.
 * DumpSystemInfo reads system files and calls, passes the text to the parsers, which do no file
 * access themselves, and writes the results as one element. loadedMediaLibraries and
 * componentModule produce module entries, which DumpDrivers32 writes with the details of their
 * files. A source that cannot be read leaves empty or zero values and does not stop the dump; a
 * failed write to the log does.
 */
#include "tracelog/SystemInventory.h"

#include <link.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tracelog/FileInfo.h"
#include "tracelog/WriteStatus.h"

namespace tessaly {

namespace {

// Reads until the end of the stream instead of asking for the file size, because files under /proc
// report a size of 0. A file that cannot be opened gives an empty string, which the parsers
// accept.
std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result is a view into the same characters, so it is valid only as long as the text behind
// `s`.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Calls `line` for every line of `text` (without its line break).
template <class F>
void forEachLine(std::string_view text, F line) {
    // A line break at the very end yields no extra empty line, whereas empty lines in between are
    // passed on. "a\n\nb\n" gives "a", "" and "b". A return inside the callback moves on to the
    // next line; it cannot end the loop.
    while (!text.empty()) {
        size_t end = text.find('\n');
        line(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Takes the leading decimal number and ignores what follows, so "2400.5" gives 2400. On failure
// `*value` is left as it was, and callers rely on this by setting their default beforehand.
bool parseNumber(std::string_view text, long long* value) {
    // strtoll needs a terminated string, which a view does not guarantee, hence the copy.
    std::string s(trim(text));
    if (s.empty())
        return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str())
        return false;
    *value = v;
    return true;
}

uint32_t architectureOf(std::string_view machine) {
    if (machine == "x86_64")
        return 9;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return 0;
    if (machine == "aarch64")
        return 12;
    if (machine.substr(0, 3) == "arm")
        return 5;
    // Unrecognised machines get a value of their own, because 0 already belongs to the i386 group.
    return 0xFFFF;
}

// A value of /proc/meminfo or /proc/self/status in kB, as bytes; 0 when absent.
uint64_t kilobyteField(const std::string& text, std::string_view key) {
    uint64_t bytes = 0;
    forEachLine(text, [&](std::string_view line) {
        // The colon right after the key ensures that the whole name matches and not just its
        // beginning. A line "MemAvailable:   2048 kB" is trimmed, cut at the space before the unit
        // and gives 2097152 bytes.
        if (line.substr(0, key.size()) == key && line.size() > key.size() &&
            line[key.size()] == ':') {
            long long kb = 0;
            std::string_view rest = trim(line.substr(key.size() + 1));
            if (parseNumber(rest.substr(0, rest.find(' ')), &kb) && kb >= 0)
                bytes = uint64_t(kb) * 1024;
        }
    });
    return bytes;
}

bool isMediaLibrary(std::string_view fileName) {
    static constexpr std::string_view kPrefixes[] = {
        "libavcodec.",  "libavformat.", "libavutil.",   "libswscale.", "libswresample.",
        "libavfilter.", "libavdevice.", "libpostproc.", "libx264.",    "libx265.",
        "libxvidcore.", "libmp3lame.",  "libvorbis",    "libopus.",    "libtheora",
        "libvpx.",      "libdav1d.",    "libaom.",      "libspeex.",   "libgsm.",
        "libtwolame.",  "libshine.",    "libzvbi.",     "libsnappy.",  "libbluray.",
        "libopenjp2.",  "libwebp",      "libva.",       "libvdpau.",   "libQt6Multimedia."};
    // Prefixes that end in a dot match one library in any version, as "libavutil." does
    // "libavutil.so.1". Those without a dot take in a family, so "libvorbis" also covers
    // "libvorbisenc.so".
    for (std::string_view p : kPrefixes)
        if (fileName.substr(0, p.size()) == p)
            return true;
    return false;
}

std::string_view baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A "processor" line starts a new entry, and the lines after it fill that entry until the next
// one. Known keys ahead of the first such line are dropped, as there is no entry to hold them.
std::vector<CpuEntry> parseCpuInfo(std::string_view text) {
    std::vector<CpuEntry> cpus;
    forEachLine(text, [&](std::string_view line) {
        // Only the first colon separates key and value, so a value may contain colons itself. Both
        // sides are trimmed because /proc/cpuinfo pads its keys with tabs.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view key = trim(line.substr(0, colon));
        std::string value(trim(line.substr(colon + 1)));
        if (key == "processor") {
            CpuEntry cpu;
            long long n = 0;
            // If the number cannot be read, the position in the list takes its place: the third
            // entry becomes 2.
            cpu.number = parseNumber(value, &n) ? int(n) : int(cpus.size());
            cpus.push_back(std::move(cpu));
            return;
        }
        if (cpus.empty())
            return;
        CpuEntry& cpu = cpus.back();
        if (key == "model name")
            cpu.modelName = value;
        else if (key == "vendor_id")
            cpu.vendor = value;
        else if (key == "cpu family")
            cpu.family = value;
        else if (key == "model")
            cpu.model = value;
        else if (key == "stepping")
            cpu.stepping = value;
        else if (key == "cpu MHz")
            cpu.mhz = value;
    });
    return cpus;
}

std::string parseOsReleaseName(std::string_view text) {
    std::string pretty, name;
    forEachLine(text, [&](std::string_view line) {
        line = trim(line);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Quotes are removed only as a matching pair. The minimum length of 2 prevents a lone
        // quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
    });
    // The choice is made after all lines are read, so PRETTY_NAME wins wherever it stands in the
    // file.
    return pretty.empty() ? name : pretty;
}

// Reads up to three numbers separated by dots and stops at the first character that does not fit;
// the numbers not reached stay 0. "4.5-rc1" gives 4, 5 and 0, and a text that starts with a letter
// gives three zeros.
KernelNumbers parseKernelRelease(std::string_view release) {
    int numbers[3] = {0, 0, 0};
    size_t i = 0;
    for (int& n : numbers) {
        if (i >= release.size() || release[i] < '0' || release[i] > '9')
            break;
        long v = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            // Digits are taken in only while v is below 10^8, so v ends at 999999999 at most and
            // fits an int. Further digits are skipped but still consumed, which keeps the search
            // for the dot in step.
            if (v < 100000000)
                v = v * 10 + (release[i] - '0');
            ++i;
        }
        n = int(v);
        if (i >= release.size() || release[i] != '.')
            break;
        ++i;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

// Builds the attribute list of a "Processor" element and leaves out the parts that are unknown.
// Processor 3 gets the name "cpu 03", and its identifier may read "x86_64 Family 6 Model 10
// Stepping 2" followed by a comma and the vendor.
std::string processorText(const CpuEntry& cpu, std::string_view machine) {
    char head[32];
    std::snprintf(head, sizeof head, "name=\"cpu %.2d\"", cpu.number);
    std::string text = head;
    if (!cpu.modelName.empty())
        text += " description=\"" + TraceLog::Escape(cpu.modelName) + "\"";
    std::string identifier;
    // Without a family there is no identifier at all, even if model or vendor are known.
    if (!cpu.family.empty()) {
        identifier = std::string(machine) + " Family " + cpu.family;
        if (!cpu.model.empty())
            identifier += " Model " + cpu.model;
        if (!cpu.stepping.empty())
            identifier += " Stepping " + cpu.stepping;
        if (!cpu.vendor.empty())
            identifier += ", " + cpu.vendor;
    }
    if (!identifier.empty())
        text += " identifier=\"" + TraceLog::Escape(identifier) + "\"";
    if (!cpu.mhz.empty()) {
        char* end = nullptr;
        double mhz = std::strtod(cpu.mhz.c_str(), &end);
        // The upper bound keeps the value within the range of unsigned, outside which the
        // conversion is undefined; a NaN fails the comparisons too. The fraction is cut off, so
        // "2399.998" is shown as 2399.
        if (end != cpu.mhz.c_str() && mhz >= 0 && mhz < 4.0e9) {
            char part[32];
            std::snprintf(part, sizeof part, " MHz=\"%u\"", unsigned(mhz));
            text += part;
        }
    }
    return text;
}

HRESULT DumpSystemInfo(TraceLog& log) {
    // Zeroed first, so that the strings are empty and terminated if uname fails.
    struct utsname u {};
    ::uname(&u);
    std::string osName = parseOsReleaseName(readText("/etc/os-release"));
    if (osName.empty())
        osName = parseOsReleaseName(readText("/usr/lib/os-release"));
    std::string servicePack = osName + "; " + u.sysname + " " + u.release + " " + u.version;
    KernelNumbers kernel = parseKernelRelease(u.release);

    RETURN_IF_FAILED(log.BeginElement("SystemInfo"));
    RETURN_IF_FAILED(log.WriteElement(
        "SystemVersion",
        "major=\"%d\" minor=\"%d\" build=\"%d\" platform=\"0x%.8X\" servicepack=\"%s\"",
        kernel.major, kernel.minor, kernel.build, 0u, TraceLog::Escape(servicePack).c_str()));

    std::vector<CpuEntry> cpus = parseCpuInfo(readText("/proc/cpuinfo"));
    uint32_t level = 0, revision = 0;
    if (!cpus.empty()) {
        // Level and revision describe the first processor only. The revision holds the model in
        // its high byte and the stepping in its low byte: model 158 and stepping 10 give 0x9E0A.
        // Fields that cannot be parsed count as 0.
        long long family = 0, model = 0, stepping = 0;
        if (parseNumber(cpus.front().family, &family))
            level = uint32_t(family) & 0xFFFF;
        parseNumber(cpus.front().model, &model);
        parseNumber(cpus.front().stepping, &stepping);
        revision = ((uint32_t(model) & 0xFF) << 8) | (uint32_t(stepping) & 0xFF);
    }
    // sysconf returns -1 on failure, and the number of parsed entries then serves as the count.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    RETURN_IF_FAILED(log.BeginElement(
        "Processors", "architecture=\"0x%.4X\" level=\"%u\" revision=\"0x%.4X\" count=\"%u\"",
        architectureOf(u.machine), level, revision,
        unsigned(online > 0 ? online : long(cpus.size()))));
    // The attribute text goes through "%s" and is not used as the format itself, because a percent
    // sign in a model name would be read as a conversion.
    for (const CpuEntry& cpu : cpus)
        RETURN_IF_FAILED(
            log.WriteElement("Processor", "%s", processorText(cpu, u.machine).c_str()));
    RETURN_IF_FAILED(log.EndElement("Processors"));

    struct sysinfo si {};
    ::sysinfo(&si);
    // The memory fields of sysinfo are counted in units of mem_unit bytes. A unit of 0, as left by
    // the zeroed structure if the call fails, is replaced by 1.
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    uint64_t totalPhysical = uint64_t(si.totalram) * unit;
    std::string meminfo = readText("/proc/meminfo");
    uint64_t availPhysical = kilobyteField(meminfo, "MemAvailable");
    // Takes over when /proc/meminfo has no usable MemAvailable value: free and buffer memory
    // together then stand for what is available.
    if (availPhysical == 0)
        availPhysical = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * unit;
    uint64_t totalPage = totalPhysical + uint64_t(si.totalswap) * unit;
    uint64_t availPage = availPhysical + uint64_t(si.freeswap) * unit;
    // Starts from 2^47 bytes for a 64-bit process or 3 GiB for a 32-bit one. A lower address space
    // limit of the process replaces it.
    uint64_t totalVirtual = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(3) << 30);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(limit.rlim_cur) < totalVirtual)
        totalVirtual = uint64_t(limit.rlim_cur);
    uint64_t mapped = kilobyteField(readText("/proc/self/status"), "VmSize");
    uint64_t availVirtual = mapped < totalVirtual ? totalVirtual - mapped : 0;
    int load =
        totalPhysical > 0
            ? int((totalPhysical - std::min(availPhysical, totalPhysical)) * 100 / totalPhysical)
            : 0;
    RETURN_IF_FAILED(log.WriteElement(
        "MemoryStatus",
        "load=\"%d%%\" totalphysical=\"%" PRIu64 "\" availphysical=\"%" PRIu64
        "\" totalpagefile=\"%" PRIu64 "\" availpagefile=\"%" PRIu64 "\" totalvirtual=\"%" PRIu64
        "\" availvirtual=\"%" PRIu64 "\"",
        load, totalPhysical, availPhysical, totalPage, availPage, totalVirtual, availVirtual));
    return log.EndElement("SystemInfo");
}

// Lists the media libraries that are loaded in this process at the time of the call. The lambda
// captures nothing, since dl_iterate_phdr takes a plain function pointer, and it reaches the
// vector through the data argument. It returns 0 throughout because any other value would end the
// iteration.
std::vector<DriverModule> loadedMediaLibraries() {
    std::vector<DriverModule> modules;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            auto* out = static_cast<std::vector<DriverModule>*>(data);
            // The main program is reported with an empty name and is skipped here.
            if (!info->dlpi_name || !info->dlpi_name[0])
                return 0;
            std::string path = info->dlpi_name;
            std::string_view name = baseName(path);
            if (!isMediaLibrary(name))
                return 0;
            // Compares full paths, so two files of the same name in different directories are both
            // listed.
            for (const DriverModule& m : *out)
                if (m.path == path)
                    return 0;
            out->push_back({std::string(name), path});
            return 0;
        },
        &modules);
    return modules;
}

DriverModule componentModule(const std::string& path) {
    std::string name(baseName(path));
    // Only a final ".so" is removed: "/x/foo.so" gives "foo", while "foo.so.1" keeps its full
    // name. The length test prevents a file called just ".so" from ending up with an empty name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
        name.resize(name.size() - 3);
    return {name, path};
}

// Keeps the order of `modules` and writes an empty element for an empty list. The file details are
// nested inside the module's element, so WriteFileInfo must come between its begin and its end.
HRESULT DumpDrivers32(TraceLog& log, const std::vector<DriverModule>& modules) {
    RETURN_IF_FAILED(log.BeginElement("Drivers32"));
    for (const DriverModule& m : modules) {
        RETURN_IF_FAILED(
            log.BeginElement("Driver32", "name=\"%s\"", TraceLog::Escape(m.name).c_str()));
        RETURN_IF_FAILED(WriteFileInfo(log, m.path));
        RETURN_IF_FAILED(log.EndElement("Driver32"));
    }
    return log.EndElement("Drivers32");
}

}  // namespace tessaly
