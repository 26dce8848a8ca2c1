// LibraryLog: the media libraries' own messages (FFmpeg's "[h264 @ 0x...] ..." lines). The
// components hand every line to libraryLog() instead of letting the library print it; the front
// end decides where the lines go by installing a sink (the trace log when one is open, stderr
// when the user asked for them). With no sink they go nowhere.
//
// Thread safety: libraryLog() is called from streaming threads; the sink may be called from
// several threads at once and is called without any lock of this file held.
#pragma once

#include <functional>
#include <string_view>

namespace tessaly {

enum class LibraryLogLevel { Error, Warning, Info };

using LibraryLogSink = std::function<void(LibraryLogLevel level, std::string_view line)>;

// Replaces the sink (an empty function drops every line).
void setLibraryLogSink(LibraryLogSink sink);
// Hands one line (without its line feed) to the sink.
void libraryLog(LibraryLogLevel level, std::string_view line);

}  // namespace tessaly
