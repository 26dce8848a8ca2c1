// The machine's inventory in the trace log, written once at start-up:
//
//   SystemInfo
//     SystemVersion   major minor build platform servicepack
//     Processors      architecture level revision count
//       Processor     name="cpu %.2d" [description] [identifier] [MHz], one per processor
//     MemoryStatus    load totalphysical availphysical totalpagefile availpagefile
//                     totalvirtual availvirtual
//   Drivers32
//     Driver32        name="..."
//       FileInfo      (tracelog/FileInfo.h) of the module
//
// On Linux the values come from these places:
//   SystemVersion  major, minor and build are the first three numbers of the kernel release
//                  (uname: "6.1.0-18-amd64" gives 6, 1, 0); platform is 0 (none of the platform
//                  families the field was made for); servicepack is the distribution's
//                  PRETTY_NAME from /etc/os-release (else its NAME), then "; ", the kernel's
//                  name, release and version as uname gives them, escaped like all free text.
//   Processors     architecture: 9 for x86-64, 0 for 32-bit x86, 12 for 64-bit ARM, 5 for ARM,
//                  0xFFFF otherwise; level: the first processor's "cpu family"; revision: its
//                  model in the high byte and stepping in the low byte; count: the processors
//                  online. One "Processor" per "processor" entry of /proc/cpuinfo, with
//                  description = "model name", identifier = "<machine> Family F Model M Stepping
//                  S, <vendor_id>" (only the parts /proc/cpuinfo states) and MHz = "cpu MHz" in
//                  whole MHz.
//   MemoryStatus   physical memory from sysinfo with MemAvailable of /proc/meminfo as the
//                  available part; the page file is physical memory plus swap; the virtual
//                  address space is the process's limit (RLIMIT_AS, else the 47-bit user space of
//                  x86-64), less what the process has mapped (VmSize).
//   Drivers32      the media component modules the program loaded and the media libraries in
//                  the process (libavcodec, libx264, ...), which take the place of the
//                  platform's driver list: name is the module's file name without ".so" for a
//                  component module and the library's file name for a library.
//
// Threading: call with the log's lock held and the log open (TraceLog.h). Each writer returns
// the first failed log write and stops there, else S_OK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Hresult.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// ---- the facts, gathered from text so that they can be tested on samples ----

struct CpuEntry {
    int number = 0;
    std::string modelName;  // "" when not stated
    std::string vendor;     // "vendor_id"
    std::string family;     // "cpu family"
    std::string model;      // "model"
    std::string stepping;   // "stepping"
    std::string mhz;        // "cpu MHz" as written ("2400.000")
};

// The "processor" entries of /proc/cpuinfo text, in order.
std::vector<CpuEntry> parseCpuInfo(std::string_view text);

// PRETTY_NAME, else NAME, of /etc/os-release text (quotes removed); "" when neither is there.
std::string parseOsReleaseName(std::string_view text);

// The first three numbers of a kernel release text ("6.1.0-18-amd64" -> 6, 1, 0); missing ones
// are 0.
struct KernelNumbers {
    int major = 0;
    int minor = 0;
    int build = 0;
};
KernelNumbers parseKernelRelease(std::string_view release);

// The "Processor" attribute text of one entry ("name=\"cpu 00\" description=...").
std::string processorText(const CpuEntry& cpu, std::string_view machine);

// ---- the records ----

HRESULT DumpSystemInfo(TraceLog& log);

struct DriverModule {
    std::string name;  // written as the "Driver32" name
    std::string path;  // the module's file, fingerprinted
};

// The media libraries mapped into this process (dl_iterate_phdr), in load order, one per file.
std::vector<DriverModule> loadedMediaLibraries();
// A component module path as a driver: its file name without ".so".
DriverModule componentModule(const std::string& path);

HRESULT DumpDrivers32(TraceLog& log, const std::vector<DriverModule>& modules);

}  // namespace tessaly
