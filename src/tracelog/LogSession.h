// The records that open and close a run's trace log, and the text of the error message box.
//
// Threading: each function takes the log's lock itself (it is recursive, so a caller may already
// hold it) and writes only when the log is open.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Hresult.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

// Local time as "%m/%d/%y %H:%M:%S" (two-digit month, day and year, 24-hour clock); "" when the
// time cannot be converted to the local calendar.
std::string logTimestamp(std::time_t when);

// The first records of a run: the declaration line, then the start tag of the root element,
// <Log application="..." timestamp="...">, with the escaped product name and the local time
// `when`; then a flush. Returns the first failure, S_OK when the log is closed.
HRESULT writeLogStart(TraceLog& log, std::string_view productName, std::time_t when);

// The last records of a run: the end tag of "Log" and a flush, then the log is closed.
HRESULT writeLogExit(TraceLog& log);

// Sends the media libraries' own messages (platform/LibraryLog.h) into the trace log as
// "context=\"FFmpeg\" level=\"%s\" message=\"%s\"" records while it is open, and to stderr as
// well when `toStderr` (a front end's verbose switch); nowhere else.
void routeLibraryMessages(bool toStderr);

// The text of the error box for `hr`: "Error 0x%.8X occurred. %s" with `text`, or when no text is
// given the framework's description of hr, or "Description not available." when it has none.
std::string errorBoxText(HRESULT hr, const std::optional<std::string>& text = std::nullopt);

}  // namespace tessaly
