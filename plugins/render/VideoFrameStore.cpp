/*
 * Checks RGB picture types and carries converted pictures from a storing thread to a painting one,
 * measuring the paints on the way. store() picks a free slot under the lock, converts into it
 * unlocked, then locks again to number and publish it. beginRead() pins the latest slot and
 * compares its sequence with the last one painted, which tells repaints from new pictures and
 * reveals skipped ones. setFormat() has to come before store(), and a successful beginRead() needs
 * an endRead() to release its slot.
 */
#include "render/VideoFrameStore.h"

#include <chrono>

#include <cstring>
#include <numeric>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

constexpr int32_t kMaxDimension = 16384;

}  // namespace

std::optional<VideoPictureFormat> readPictureFormat(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Video)
        return std::nullopt;
    int bitCount = type.subType == MEDIASUBTYPE_RGB24   ? 24
                   : type.subType == MEDIASUBTYPE_RGB32 ? 32
                                                        : 0;
    if (bitCount == 0 ||
        (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2))
        return std::nullopt;
    std::optional<VideoFacts> facts = readVideoFacts(type);
    if (!facts)
        return std::nullopt;
    const BitmapInfoHeader& bmi = facts->bmi;
    if (bmi.compression != 0 || bmi.bitCount != bitCount)
        return std::nullopt;
    if (bmi.width <= 0 || bmi.width > kMaxDimension || bmi.height == 0 ||
        bmi.height < -kMaxDimension || bmi.height > kMaxDimension)
        return std::nullopt;

    VideoPictureFormat f;
    f.width = bmi.width;
    // A negative height marks a top-down bitmap. The range check above has already ruled out
    // values whose negation would overflow.
    f.height = bmi.height < 0 ? -bmi.height : bmi.height;
    f.bitCount = bitCount;
    f.bottomUp = bmi.height > 0;
    f.stride = dibRowBytes(bmi.width, bitCount);
    f.visible = Rect{0, 0, f.width, f.height};
    if (!facts->source.isEmpty()) {
        const Rect& s = facts->source;
        if (s.left < 0 || s.top < 0 || s.right > f.width || s.bottom > f.height)
            return std::nullopt;
        f.visible = s;
    }
    uint32_t ax = facts->pictAspectRatioX, ay = facts->pictAspectRatioY;
    // Without a stated ratio the pixels count as square: a visible 720 x 576 gives gcd 144 and so
    // 5:4.
    if (ax == 0 || ay == 0) {
        ax = uint32_t(f.visible.width());
        ay = uint32_t(f.visible.height());
    }
    uint32_t g = std::gcd(ax, ay);
    f.aspectX = ax / g;
    f.aspectY = ay / g;
    f.avgTimePerFrame = facts->avgTimePerFrame;
    return f;
}

VideoFrameStore::VideoFrameStore() = default;

void VideoFrameStore::setFormat(const VideoPictureFormat& format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

HRESULT VideoFrameStore::store(const uint8_t* data, size_t length, const PictureTiming* timing) {
    std::optional<VideoPictureFormat> format;
    int target = 0;
    {
        std::lock_guard lock(mutex_);
        format = format_;
        // At most two of the three slots are excluded, so this stops at 2 or earlier. The choice
        // stays valid after unlocking, because beginRead() can only pin the latest slot, which is
        // not this one.
        while (target == latest_ || target == reading_)
            ++target;
    }
    if (!format)
        return E_UNEXPECTED;
    if (!data || length < format->imageBytes())
        return E_INVALIDARG;
    // Works from the copied format, so a setFormat() during the conversion affects only later
    // pictures.
    convert(*format, data, slots_[target]);

    std::lock_guard lock(mutex_);
    Slot& slot = slots_[target];
    slot.sequence = ++stored_;
    slot.timed = timing != nullptr;
    if (timing)
        slot.timing = *timing;
    latest_ = target;
    // One notification stands for however many pictures arrive before the next beginRead(), so a
    // slow painter is not flooded with updates.
    if (!notified_ && listener_) {
        notified_ = true;
        listener_();
    }
    return S_OK;
}

void VideoFrameStore::convert(const VideoPictureFormat& format, const uint8_t* data, Slot& slot) {
    const int32_t w = format.visible.width();
    const int32_t h = format.visible.height();
    if (slot.width != w || slot.height != h) {
        slot.pixels.assign(size_t(w) * size_t(h), 0xFF000000u);
        slot.width = w;
        slot.height = h;
    }
    slot.aspectX = format.aspectX;
    slot.aspectY = format.aspectY;
    const size_t bytesPerPixel = size_t(format.bitCount / 8);
    for (int32_t y = 0; y < h; ++y) {
        int32_t row = format.visible.top + y;
        // The visible rectangle counts rows from the top of the picture, while a bottom-up bitmap
        // stores the last row first: with height 4 and top 1, output row 0 comes from stored row
        // 2.
        if (format.bottomUp)
            row = format.height - 1 - row;
        const uint8_t* in =
            data + size_t(row) * format.stride + size_t(format.visible.left) * bytesPerPixel;
        uint32_t* out = slot.pixels.data() + size_t(y) * size_t(w);
        // Blue, green, red in memory for both depths; the fourth byte of RGB32 is ignored.
        for (int32_t x = 0; x < w; ++x, in += bytesPerPixel)
            out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | uint32_t(in[0]);
    }
}

bool VideoFrameStore::hasPicture() const {
    std::lock_guard lock(mutex_);
    return latest_ >= 0;
}

void VideoFrameStore::clear() {
    std::lock_guard lock(mutex_);
    latest_ = -1;
}

void VideoFrameStore::setFrameListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    // The new listener hears of the next stored picture even if the old one's notification was
    // never answered.
    notified_ = false;
}

bool VideoFrameStore::beginRead(Picture* picture) {
    std::lock_guard lock(mutex_);
    // Cleared even when there is no picture to read, so that the next store() notifies again.
    notified_ = false;
    if (latest_ < 0)
        return false;
    reading_ = latest_;
    const Slot& s = slots_[reading_];
    if (s.sequence != lastPainted_) {
        const int64_t now = steadyNowNs();
        // Sequences grow by one per stored picture: reading 8 after 5 adds 2, for pictures 6 and
        // 7. Nothing is added while lastPainted_ is 0.
        if (lastPainted_ != 0 && s.sequence > lastPainted_ + 1)
            notPainted_ += s.sequence - lastPainted_ - 1;
        lastPainted_ = s.sequence;
        ++painted_;
        if (s.timed) {
            const int64_t lateness = now - s.timing.dueStartNs;
            // Lateness is negative for an early paint, so the first timed paint sets the maximum
            // instead of being compared with the initial 0.
            latenessMaxNs_ = timedPaints_ == 0 ? lateness : std::max(latenessMaxNs_, lateness);
            latenessSumNs_ += lateness;
            ++timedPaints_;
            if (now > s.timing.dueStopNs)
                ++paintedLate_;
        }
        // Reached only for a new picture, so repainting an old one does not end the measurement.
        if (startNs_ >= 0) {
            startToFirstPaintMs_ = double(now - startNs_) / 1e6;
            startNs_ = -1;
        }
    }
    picture->pixels = s.pixels.data();
    picture->width = s.width;
    picture->height = s.height;
    picture->aspectX = s.aspectX;
    picture->aspectY = s.aspectY;
    return true;
}

void VideoFrameStore::endRead() {
    std::lock_guard lock(mutex_);
    reading_ = -1;
}

int64_t VideoFrameStore::steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PresentationStats VideoFrameStore::paintStats() const {
    std::lock_guard lock(mutex_);
    PresentationStats stats;
    stats.painted = painted_;
    stats.notPainted = notPainted_;
    stats.paintedLate = paintedLate_;
    if (timedPaints_ > 0) {
        stats.meanPaintLatenessMs = double(latenessSumNs_) / double(timedPaints_) / 1e6;
        stats.maxPaintLatenessMs = double(latenessMaxNs_) / 1e6;
    }
    stats.startToFirstPaintMs = startToFirstPaintMs_;
    return stats;
}

void VideoFrameStore::resetPaintStats() {
    std::lock_guard lock(mutex_);
    painted_ = notPainted_ = paintedLate_ = timedPaints_ = 0;
    latenessSumNs_ = latenessMaxNs_ = 0;
    // The picture now on show counts as painted already, so repainting it adds nothing to the
    // fresh figures.
    lastPainted_ = latest_ >= 0 ? slots_[latest_].sequence : 0;
}

void VideoFrameStore::markStart(int64_t steadyNs) {
    std::lock_guard lock(mutex_);
    startNs_ = steadyNs;
}

}  // namespace tessaly
