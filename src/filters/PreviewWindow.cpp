#include "filters/PreviewWindow.h"

#include <algorithm>
#include <atomic>

namespace tessaly {

namespace {

std::atomic<PreviewWindowFactory> gFactory{nullptr};

// Where a span of `outer` goes inside [low, high) for one alignment value.
int32_t alignSpan(int32_t low, int32_t high, int32_t outer, uint32_t alignment) {
    switch (alignment) {
        case 1:
            return (low + high) / 2 - outer / 2;
        case 2:
            return high - outer;
        default:
            return low;
    }
}

}  // namespace

void setPreviewWindowFactory(PreviewWindowFactory factory) {
    gFactory.store(factory);
}

PreviewWindowFactory getPreviewWindowFactory() {
    return gFactory.load();
}

Rect fitPreviewRect(const Rect& home, int32_t frameExtent, int32_t imageWidth, int32_t imageHeight,
                    uint32_t layout) {
    int64_t outerW = 0;
    int64_t outerH = 0;
    if (imageWidth > 0 && imageHeight > 0) {
        int64_t availW = std::max<int64_t>(int64_t(home.width()) - frameExtent, 0);
        int64_t availH = std::max<int64_t>(int64_t(home.height()) - frameExtent, 0);
        // The smaller of the two scales, applied and truncated in exact integer arithmetic, so
        // that the limiting side always fills its space to the pixel.
        int64_t innerW = 0;
        int64_t innerH = 0;
        if (availW * imageHeight <= availH * imageWidth) {
            innerW = availW;
            innerH = imageHeight * availW / imageWidth;
        } else {
            innerH = availH;
            innerW = imageWidth * availH / imageHeight;
        }
        outerW = innerW + frameExtent;
        outerH = innerH + frameExtent;
    }
    int32_t left =
        alignSpan(home.left, home.right, int32_t(outerW), layout & kPreviewHorizontalMask);
    int32_t top =
        alignSpan(home.top, home.bottom, int32_t(outerH), (layout >> kPreviewVerticalShift) & 0xFF);
    return Rect{left, top, left + int32_t(outerW), top + int32_t(outerH)};
}

}  // namespace tessaly
