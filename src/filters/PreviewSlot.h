// PreviewSlot: a filter's end of the live preview: the attached PreviewWindow (or none), the
// preview lock that guards it, and the 200 ms throttle. VideoProcessor and VideoAnalyzer each
// own one.
//
// Threads and locks: attach() runs on the GUI thread, offer() on the filter's streaming thread;
// both take the preview lock, so a preview is never destroyed while a frame is being handed to
// it. The lock is private to this class and is taken after any trace log lock has been released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "filters/PreviewWindow.h"

namespace tessaly {

// The system's millisecond tick count (wrapping at 2^32), used for the preview throttle.
uint32_t previewTickCount();
// Tests replace the tick source to drive the throttle; null restores the system's.
using PreviewTickSource = uint32_t (*)();
void setPreviewTickSourceForTesting(PreviewTickSource source);

class PreviewSlot {
  public:
    static constexpr uint32_t kIntervalMs = 200;

    // `overlayText` is set on every preview attached here ("" for none).
    explicit PreviewSlot(std::string overlayText = {});
    // Detaches the preview, if any.
    ~PreviewSlot();
    PreviewSlot(const PreviewSlot&) = delete;
    PreviewSlot& operator=(const PreviewSlot&) = delete;

    // Under the preview lock: detaches the current preview (if any), then, when `window` is not
    // null, attaches a new one with `layout` through the installed factory. S_OK (also for a
    // null window); E_OUTOFMEMORY or E_FAIL from the factory (E_FAIL when none is installed),
    // in which case no preview is attached.
    HRESULT attach(PreviewWindowHandle window, uint32_t layout);
    bool isAttached();

    // Makes the next offer() hand its frame over whatever the time (start of streaming).
    void restartClock();
    // If at least 200 ms passed since the last hand-over (unsigned 32-bit tick arithmetic):
    // under the preview lock, records the time and, when a preview is attached, gives it the
    // frame. Returns whether the throttle let the frame through.
    bool offer(const BitmapInfoHeader& header, const uint8_t* data);

  private:
    std::mutex lock_;
    std::unique_ptr<PreviewWindow> window_;
    std::atomic<uint32_t> lastTick_{0};
    std::string overlayText_;
};

}  // namespace tessaly
