// VideoFrameStore: the video renderer's latest picture, handed from the streaming thread to the
// GUI thread without either waiting for the other.
//
// Pictures arrive as the renderer's input types carry them (RGB24 or RGB32, bottom-up or
// top-down, rows padded to 4 bytes, an optional source rectangle) and are kept as top-down
// 32-bit 0xffRRGGBB pixels, the layout of QImage::Format_RGB32, so painting is a plain image draw.
//
// Three slots: the streaming thread fills one that is neither the latest picture nor the one being
// painted, then publishes it as the latest; the GUI thread paints the latest between beginRead and
// endRead. The lock is held only to swap slot indexes, never while copying or painting. A slot's
// pixel buffer is reallocated only when the picture size changes.
//
// Threads: setFormat, store and setFrameListener on any thread (store from one thread at a time:
// the streaming thread); beginRead/endRead on the painting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "mediakit/MediaType.h"
#include "mediakit/RendererInterfaces.h"
#include "platform/Hresult.h"
#include "platform/Rect.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

// The layout of an accepted RGB picture type.
struct VideoPictureFormat {
    int32_t width = 0;   // bitmap width in pixels
    int32_t height = 0;  // bitmap height in pixels (positive)
    int bitCount = 0;    // 24 or 32
    bool bottomUp = true;
    uint32_t stride = 0;   // bytes per row
    Rect visible;          // the part shown (the source rectangle, or the whole bitmap)
    uint32_t aspectX = 0;  // picture aspect ratio, reduced
    uint32_t aspectY = 0;
    ReferenceTime avgTimePerFrame = 0;

    size_t imageBytes() const { return size_t(stride) * size_t(height); }
    friend bool operator==(const VideoPictureFormat&, const VideoPictureFormat&) = default;
};

// The picture layout of `type` when it is one the video renderer shows: major type Video, subtype
// RGB24 or RGB32 with the matching bit count, uncompressed, format VideoInfo or VideoInfo2, a
// size of 1 to 16384 pixels each way and a source rectangle (when set) inside the bitmap.
std::optional<VideoPictureFormat> readPictureFormat(const MediaType& type);

// When a picture is due on the monotonic clock (std::chrono::steady_clock, nanoseconds): the
// window's paint of it is measured against this.
struct PictureTiming {
    int64_t dueStartNs = 0;
    int64_t dueStopNs = 0;
};

class VideoFrameStore {
  public:
    // A picture being painted: valid between beginRead and endRead.
    struct Picture {
        const uint32_t* pixels = nullptr;  // top-down rows of `width` pixels
        int32_t width = 0;
        int32_t height = 0;
        uint32_t aspectX = 1;
        uint32_t aspectY = 1;
    };

    VideoFrameStore();

    // The layout of the pictures stored from now on.
    void setFormat(const VideoPictureFormat& format);
    // Copies one picture of the current format, due at `timing` when given. E_UNEXPECTED without
    // a format, E_INVALIDARG when `length` is short of the image.
    HRESULT store(const uint8_t* data, size_t length, const PictureTiming* timing = nullptr);
    // Whether a picture has been stored since construction (or clear()).
    bool hasPicture() const;
    // Forgets the pictures (the window shows black).
    void clear();
    // Called under the store's lock when a picture is published and the previous notification
    // has not been answered by a beginRead yet; it must only post (a queued update), never paint.
    // An empty function stops notification; once setFrameListener returns, the previous listener
    // is not running and will not be called again.
    void setFrameListener(std::function<void()> listener);

    // The latest picture, kept from being overwritten until endRead. False when there is none.
    // A first read of a picture counts as its paint (see paintStats).
    bool beginRead(Picture* picture);
    void endRead();

    // The paint figures of PresentationStats (the render figures stay zero): pictures read for
    // painting, pictures replaced before any read, late paints and their lateness, and the time
    // from markStart() to the first paint after it.
    PresentationStats paintStats() const;
    void resetPaintStats();
    // Playing starts now (steady clock, nanoseconds): the next first paint is timed from here.
    void markStart(int64_t steadyNs);
    static int64_t steadyNowNs();

  private:
    struct Slot {
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t aspectX = 1;
        uint32_t aspectY = 1;
        uint64_t sequence = 0;
        bool timed = false;
        PictureTiming timing;
    };
    static constexpr int kSlots = 3;

    void convert(const VideoPictureFormat& format, const uint8_t* data, Slot& slot);

    mutable std::mutex mutex_;  // guards what follows (not the pixels of the slot being written)
    std::optional<VideoPictureFormat> format_;
    Slot slots_[kSlots];
    int latest_ = -1;
    int reading_ = -1;
    bool notified_ = false;
    std::function<void()> listener_;
    uint64_t stored_ = 0;       // pictures stored so far (the sequence of the latest)
    uint64_t lastPainted_ = 0;  // sequence of the picture read last
    uint64_t painted_ = 0;
    uint64_t notPainted_ = 0;
    uint64_t paintedLate_ = 0;
    uint64_t timedPaints_ = 0;
    int64_t latenessSumNs_ = 0;
    int64_t latenessMaxNs_ = 0;
    int64_t startNs_ = -1;  // markStart, until the first paint after it
    double startToFirstPaintMs_ = -1;
};

}  // namespace tessaly
