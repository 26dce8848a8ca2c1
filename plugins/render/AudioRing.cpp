/*
 * Keeps a circular byte buffer, running byte totals and a circular table of time marks under one
 * lock. write() adds at the tail and sets a mark where the stream time breaks from the steady byte
 * rate; read() takes from the head, and streamTimeAt() turns a position back into a time. reset()
 * has to come first: until then the capacity is zero and nothing is taken.
 */
#include "render/AudioRing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessaly {

namespace {

// A written time this close to the one that follows from the last mark continues it: no new mark.
constexpr ReferenceTime kMarkTolerance = kUnitsPerMillisecond;

}  // namespace

void AudioRing::reset(size_t capacityBytes, uint32_t blockAlign, uint32_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    // The floor of one keeps the later divisions by these values defined.
    blockAlign_ = std::max<uint32_t>(blockAlign, 1);
    bytesPerSecond_ = std::max<uint32_t>(bytesPerSecond, 1);
    bytes_.assign(capacityBytes - capacityBytes % blockAlign_, 0);
    head_ = size_ = 0;
    written_ = consumed_ = 0;
    markCount_ = markNext_ = 0;
}

size_t AudioRing::write(const uint8_t* data, size_t length,
                        std::optional<ReferenceTime> streamTime) {
    std::lock_guard lock(mutex_);
    size_t take = std::min(length, bytes_.size() - size_);
    take -= take % blockAlign_;
    // Also returns for a ring of no capacity, before the modulo by its size below.
    if (take == 0)
        return 0;
    if (streamTime) {
        bool continues = false;
        if (markCount_ > 0) {
            const Mark& last = marks_[(markNext_ + kMarks - 1) % kMarks];
            // At 192000 bytes per second, 19200 bytes after a mark at time 0 give 100 ms: a write
            // stamped 100.5 ms continues it, one stamped 102 ms sets a new mark. Comparing with
            // the mark, not the previous write, keeps small deviations from adding up.
            ReferenceTime expected =
                last.time + ReferenceTime((written_ - last.position) * uint64_t(kUnitsPerSecond) /
                                          bytesPerSecond_);
            continues = std::abs(*streamTime - expected) <= kMarkTolerance;
        }
        if (!continues) {
            marks_[markNext_] = Mark{written_, *streamTime};
            markNext_ = (markNext_ + 1) % kMarks;
            markCount_ = std::min(markCount_ + 1, kMarks);
        }
    }
    size_t tail = (head_ + size_) % bytes_.size();
    // Copies in two parts at the wrap: with a capacity of 100 and the tail at 90, 30 bytes split
    // into 10 and 20.
    size_t first = std::min(take, bytes_.size() - tail);
    std::memcpy(bytes_.data() + tail, data, first);
    std::memcpy(bytes_.data(), data + first, take - first);
    size_ += take;
    written_ += take;
    return take;
}

size_t AudioRing::read(uint8_t* out, size_t length) {
    std::lock_guard lock(mutex_);
    size_t take = std::min(length, size_);
    take -= take % blockAlign_;
    if (take == 0)
        return 0;
    size_t first = std::min(take, bytes_.size() - head_);
    std::memcpy(out, bytes_.data() + head_, first);
    std::memcpy(out + first, bytes_.data(), take - first);
    head_ = (head_ + take) % bytes_.size();
    size_ -= take;
    consumed_ += take;
    return take;
}

void AudioRing::clear() {
    std::lock_guard lock(mutex_);
    // Counts the dropped bytes as consumed, so consumed_ equals written_ again and later positions
    // still match.
    consumed_ += size_;
    head_ = size_ = 0;
    markCount_ = markNext_ = 0;
}

size_t AudioRing::buffered() const {
    std::lock_guard lock(mutex_);
    return size_;
}

size_t AudioRing::capacity() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

uint64_t AudioRing::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

uint64_t AudioRing::consumed() const {
    std::lock_guard lock(mutex_);
    return consumed_;
}

std::optional<ReferenceTime> AudioRing::streamTimeAt(uint64_t position) const {
    std::lock_guard lock(mutex_);
    if (position > written_)
        return std::nullopt;
    // Searches from the newest mark back, so the first one at or before the position is the
    // nearest. Older marks are overwritten once the table is full, and a position before the
    // oldest one left has no time.
    for (size_t i = 0; i < markCount_; ++i) {
        const Mark& m = marks_[(markNext_ + kMarks - 1 - i) % kMarks];
        if (m.position <= position)
            return m.time + ReferenceTime((position - m.position) * uint64_t(kUnitsPerSecond) /
                                          bytesPerSecond_);
    }
    return std::nullopt;
}

}  // namespace tessaly
