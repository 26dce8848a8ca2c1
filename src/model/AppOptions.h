// AppOptions: what the program's command line asks for. Arguments after the program name are
// scanned left to right; an argument that begins with "-" or "/" is a switch, compared without
// its first character and without regard to case:
//   "L"       turn the trace log on
//   "A" / "O" open the log appending / overwriting (the default); the later one counts
//   "V" n     the next argument, unless it is a switch, is the log's level mask, read as an
//             unsigned number in C notation (decimal, "0x" hexadecimal, leading "0" octal);
//             text that is no number gives 0
//   "F" path  the next argument, unless it is a switch, replaces the log file's path
//   "ND"      keep the partial output of an interrupted conversion (the no-delete flag)
// Any other switch is ignored. A plain argument that does not follow "V" or "F" is not a switch;
// it is kept in `files` (the desktop program adds such files to its list, as "Open with" asks). A
// "/" argument counts as a switch only when it is one of the names above, because "/" also begins
// every absolute path: "-F /home/u/log.xml" names the log, "-F /A" does not.
//
// Thread safety: parseCommandLine is a pure function. The process-wide no-delete flag is set once
// at start-up on the event loop's thread and read afterwards from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracelog/TraceLog.h"  // LogOpenMode

namespace tessaly {

struct AppOptions {
    bool logEnabled = false;
    LogOpenMode logMode = LogOpenMode::Overwrite;
    uint32_t logLevelMask = 0;
    std::string logPath;  // the default path unless "F" gave one
    bool noDelete = false;
    std::vector<std::string> files;  // plain arguments, in order
};

// The default trace log path: the user's documents folder followed by "/Tessaly-Log.xml".
std::string defaultLogPath();

// Scans `args` (without the program name). `defaultLog` is the log path when "F" gives none.
AppOptions parseCommandLine(const std::vector<std::string>& args, std::string defaultLog);

// The C-notation reading of "V": like strtoul with base 0 on the whole text; the number's prefix
// counts ("12abc" is 12), text that is no number gives 0, and a value beyond 32 bits gives
// 0xFFFFFFFF, as a 32-bit strtoul saturates.
uint32_t parseLevelMask(const std::string& text);

// The application's no-delete flag ("ND"), read by the conversion engine when it stops a
// conversion. Set by the front end after parsing its command line.
bool noDeleteFlag();
void setNoDeleteFlag(bool on);

}  // namespace tessaly
