#include "common/LibraryLogRouting.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <string>

#include "platform/LibraryLog.h"

namespace tessaly {

namespace {

// FFmpeg may hand a line over in pieces; each thread gathers its own until the line feed.
thread_local std::string gPartial;
thread_local int gPrintPrefix = 1;

void forwardLine(int level, std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    LibraryLogLevel mapped = level <= AV_LOG_ERROR     ? LibraryLogLevel::Error
                             : level <= AV_LOG_WARNING ? LibraryLogLevel::Warning
                                                       : LibraryLogLevel::Info;
    libraryLog(mapped, text);
}

void ffmpegLogCallback(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level())
        return;
    char piece[1024];
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, piece, sizeof piece, &gPrintPrefix);
    va_end(copy);
    gPartial += piece;
    size_t end;
    while ((end = gPartial.find('\n')) != std::string::npos) {
        std::string line = gPartial.substr(0, end);
        gPartial.erase(0, end + 1);
        forwardLine(level, line);
    }
    // A piece longer than the buffer ends without a line feed; do not let it grow forever.
    if (gPartial.size() > 4096) {
        forwardLine(level, gPartial);
        gPartial.clear();
    }
}

}  // namespace

void routeFfmpegLog() {
    av_log_set_callback(&ffmpegLogCallback);
}

}  // namespace tessaly
