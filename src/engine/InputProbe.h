// Input probing: before a file becomes a row of the conversion list it is opened by the media
// detector and the facts the engine and the list need are written into its task record: video
// and audio subtypes, frame size, frame duration, duration, input size, bitrates and their
// display texts. A file that cannot be opened, or that has no video stream with a video-info
// format, is refused. No stream data is decoded.
//
// Runs synchronously on the calling thread (the user-interface thread, or tessaly-cli).
#pragma once

#include <string>
#include <string_view>

#include "model/ConversionTask.h"
#include "platform/Hresult.h"

namespace tessaly {

class FilterRegistry;

// The longest input path a task record holds (its field is 1024 bytes with the terminator).
inline constexpr size_t kMaxInputPathBytes = sizeof(TaskRecord::inputPath) - 1;

// Probes the task's input path and fills its probed fields; every other field is left as it
// was. Returns S_OK, or the failing code: the detector's (the file cannot be opened or split;
// a stream's type cannot be read) or E_FAIL when no video stream has a VIDEOINFOHEADER or
// VIDEOINFOHEADER2 format. On failure the task's fields are of no meaning.
HRESULT ProbeInput(ConversionTask& task, FilterRegistry* registry = nullptr);

// Creates a task for `path` and probes it. Anything but a regular file (a folder, FIFO or
// device) is refused at once with checkInputFile's code. A path longer than kMaxInputPathBytes is
// refused with HresultFromWin32(kErrorFilenameTooLong) (0x800700CE) rather than cut, because a cut
// path names another file. *task is set only on success.
HRESULT probeNewTask(std::string_view path, RefPtr<ConversionTask>* task,
                     FilterRegistry* registry = nullptr);

// The message shown for one refused file: "\"%s\" cannot be read by this application and was
// not added to the list." with its path.
std::string refusedInputMessage(std::string_view path);

}  // namespace tessaly
