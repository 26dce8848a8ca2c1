// Helpers of the own filters' tests: media types, frames, a preview that counts what it is given,
// a tick source the tests drive, and a trace log opened into a scratch file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "filters/PreviewWindow.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaType.h"
#include "support/TestSupport.h"

namespace tessaly::test {

// Bottom-up RGB24 video of w x h with a VIDEOINFOHEADER (picture aspect = the frame).
MediaType rgb24VideoInfo(int32_t w, int32_t h, ReferenceTime frameDuration = 400000);
// The same with a VIDEOINFOHEADER2 and the given picture aspect and interlace flags.
MediaType rgb24VideoInfo2(int32_t w, int32_t h, uint32_t aspectX, uint32_t aspectY,
                          uint32_t interlaceFlags = 0, ReferenceTime frameDuration = 400000);
// Audio with a WAVEFORMATEX of `tag` (subtype: the tag's four-character-code GUID unless given).
MediaType waveType(uint16_t tag, uint32_t bytesPerSecond, uint16_t blockAlign = 4,
                   const Guid* subtype = nullptr);

// A random frame of `bytes` bytes from `seed`.
std::vector<uint8_t> randomBytes(size_t bytes, uint32_t seed);

// What a CountingPreview saw; pass handleOf(&record) as the preview widget.
struct PreviewRecord {
    std::mutex mutex;
    int attached = 0;  // previews made on this record
    int detached = 0;  // previews destroyed
    int frames = 0;    // ShowFrame calls
    BitmapInfoHeader lastHeader;
    std::vector<uint8_t> lastFrame;
    std::string overlayText;
    uint32_t layout = 0;
};

// The record as a preview widget handle: only the counting factory opens it, turning it back
// into the record, so no widget is needed.
inline PreviewWindowHandle handleOf(PreviewRecord* record) {
    return reinterpret_cast<PreviewWindowHandle>(record);
}

// Installs the counting preview factory for the lifetime of the object (and a tick source the
// test sets with setTicks), restoring the defaults afterwards.
class CountingPreviews {
  public:
    CountingPreviews();
    ~CountingPreviews();
    static void setTicks(uint32_t ms);
};

// Opens the process-wide trace log into a scratch file with `levelMask` for the lifetime of the
// object; text() reads what was written so far.
class ScratchTraceLog {
  public:
    explicit ScratchTraceLog(uint32_t levelMask);
    ~ScratchTraceLog();
    std::string text();

  private:
    TempDir dir_;
    std::string path_;
};

// Waits (up to 5 s) until `count` threads are blocked on the process-wide PauseGate.
bool waitForGateWaiters(int count);

}  // namespace tessaly::test
