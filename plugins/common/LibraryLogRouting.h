// Routes FFmpeg's log into the program's library log (platform/LibraryLog.h), so the front end
// decides whether its lines reach the trace log or the terminal. Every module that uses FFmpeg
// calls routeFfmpegLog() when it registers; the callback is process-wide and the same in each.
#pragma once

namespace tessaly {

void routeFfmpegLog();

}  // namespace tessaly
