// InputFile: whether a path names something that can be read from its start to its end. Only
// regular files (symbolic links followed) qualify: a FIFO would block every reader until some
// writer appears, a device such as /dev/zero never ends, and a folder holds no media.
//
// Thread safety: a pure query of the file system, safe on any thread.
#pragma once

#include <string>

#include "platform/Hresult.h"

namespace tessaly {

// S_OK for a regular file; HresultFromWin32(kErrorAccessDenied) (0x80070005) for a folder, FIFO,
// socket or device, as opening a folder fails; the stat failure otherwise (0x80070002 for a
// missing file, 0x80070003 for a missing folder on the way).
HRESULT checkInputFile(const std::string& path);

}  // namespace tessaly
