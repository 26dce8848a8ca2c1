/*
 * Thins a stream of frames by tick count and hands those that pass to the attached preview, if
 * there is one. A mutex covers attaching, detaching and the hand-over, while the last tick is
 * atomic, so a frame that comes too early is turned away without waiting for the lock.
 */
#include "filters/PreviewSlot.h"

#include <chrono>

namespace tessaly {

namespace {

uint32_t steadyTicks() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::atomic<PreviewTickSource> gTickSource{nullptr};

}  // namespace

uint32_t previewTickCount() {
    PreviewTickSource source = gTickSource.load();
    return source ? source() : steadyTicks();
}

void setPreviewTickSourceForTesting(PreviewTickSource source) {
    gTickSource.store(source);
}

PreviewSlot::PreviewSlot(std::string overlayText) : overlayText_(std::move(overlayText)) {}

PreviewSlot::~PreviewSlot() {
    std::lock_guard lock(lock_);
    window_.reset();
}

HRESULT PreviewSlot::attach(PreviewWindowHandle window, uint32_t layout) {
    std::lock_guard lock(lock_);
    // The old preview goes before the new one is made: if both use the same widget, it is back in
    // its home rectangle when the new one reads its geometry.
    window_.reset();
    if (!window)
        return S_OK;
    PreviewWindowFactory factory = getPreviewWindowFactory();
    if (!factory)
        return E_FAIL;
    std::unique_ptr<PreviewWindow> preview;
    HRESULT hr = factory(window, &preview);
    if (failed(hr))
        return hr;
    if (!preview)
        return E_FAIL;
    if (!overlayText_.empty())
        preview->setOverlayText(overlayText_);
    preview->setLayout(layout);
    window_ = std::move(preview);
    return S_OK;
}

bool PreviewSlot::isAttached() {
    std::lock_guard lock(lock_);
    return window_ != nullptr;
}

void PreviewSlot::restartClock() {
    // Dated back one interval. At tick 50 this wraps to 4294967146, and the unsigned difference in
    // offer() is still 200.
    lastTick_.store(previewTickCount() - kIntervalMs);
}

bool PreviewSlot::offer(const BitmapInfoHeader& header, const uint8_t* data) {
    uint32_t now = previewTickCount();
    if (now - lastTick_.load() < kIntervalMs)
        return false;
    std::lock_guard lock(lock_);
    // Recorded without a window too, so a preview attached just afterwards waits out the rest of
    // the interval.
    lastTick_.store(now);
    if (window_)
        window_->ShowFrame(header, data);
    return true;
}

}  // namespace tessaly
