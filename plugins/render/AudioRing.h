// AudioRing: the bytes between the audio renderer (which writes decoded sound as it is due) and
// the sound device (which reads as it plays), with the stream times of what was written, so that
// the position the listener hears can be told from how much the device has read.
//
// Positions are byte counts since the ring was last reset: `written` grows with write(),
// `consumed` with read() and with clear() (which drops what was not read yet). Each write may
// carry the stream time of its first byte (a mark); the stream time of any later byte position is
// that of the last mark before it plus the bytes since, at the stream's byte rate.
//
// Threads: every method may be called from any thread (one lock); the renderer writes on the
// streaming thread and the device reads on its own thread. No allocation after reset().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ReferenceTime.h"

namespace tessaly {

class AudioRing {
  public:
    // Empties the ring and sizes it for `capacityBytes` (rounded down to whole blocks of
    // `blockAlign` bytes) of a stream of `bytesPerSecond`.
    void reset(size_t capacityBytes, uint32_t blockAlign, uint32_t bytesPerSecond);

    // Appends up to `length` bytes (whole blocks; what does not fit is dropped). `streamTime`:
    // the stream time of the first byte, when known. Returns the bytes taken.
    size_t write(const uint8_t* data, size_t length, std::optional<ReferenceTime> streamTime);
    // Takes up to `length` bytes (whole blocks) in order. Returns the bytes taken.
    size_t read(uint8_t* out, size_t length);
    // Drops what has not been read (a flush or stop) and the marks.
    void clear();

    size_t buffered() const;
    size_t capacity() const;
    uint64_t written() const;
    uint64_t consumed() const;
    // The stream time of byte position `position` (counted like consumed()): nothing when no
    // mark lies at or before it (after a clear, before the first timed write) or it is beyond
    // what was written.
    std::optional<ReferenceTime> streamTimeAt(uint64_t position) const;

  private:
    struct Mark {
        uint64_t position = 0;
        ReferenceTime time = 0;
    };
    static constexpr size_t kMarks = 64;

    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;  // next byte to read
    size_t size_ = 0;  // bytes held
    uint32_t blockAlign_ = 1;
    uint32_t bytesPerSecond_ = 1;
    uint64_t written_ = 0;
    uint64_t consumed_ = 0;
    std::array<Mark, kMarks> marks_{};
    size_t markCount_ = 0;  // valid marks, the newest at (markNext_ - 1)
    size_t markNext_ = 0;
};

}  // namespace tessaly
