// PresentationTimes: gives each decoded picture its time from the times of the input samples.
//
// Containers hand samples over in decode order, but what their times mean differs: MP4, Matroska,
// MPEG and the like stamp each sample with its own presentation time (so the times jump back and
// forth when pictures are reordered), while AVI knows only the order, so its times rise steadily
// in decode order. Pictures come out of the decoder in presentation order. Both cases are served
// by handing each picture the smallest input time not used yet; once the input times have been
// seen going backwards (true presentation times), the time libavcodec carried from the picture's
// own packet is used instead, which also stays right when a packet yields no picture.
//
// Pending times are kept in a small fixed array (no allocation); when it is full the oldest is
// dropped. One instance per decoder; streaming thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ReferenceTime.h"

namespace tessaly {

class PresentationTimes {
  public:
    static constexpr int64_t kNone = INT64_MIN;

    void reset();
    // A packet with time `time` (kNone: untimed) went into the decoder.
    void packetIn(int64_t time);
    // The decoder refused the last packet: its time will not be used.
    void packetRefused(int64_t time);
    // The time of the next picture, given the time libavcodec carried to it (kNone when none):
    // kNone when nothing is known (the caller continues from the previous picture).
    int64_t pictureOut(int64_t carried);

    bool reordered() const { return reordered_; }
    // Presentation times are being used (reordered, or untimed packets seen).
    bool presentationTimes() const { return reordered_ || untimedSeen_; }

  private:
    void remove(size_t index);
    static constexpr size_t kCapacity = 32;
    std::array<int64_t, kCapacity> pending_{};  // ascending
    size_t count_ = 0;
    int64_t lastIn_ = kNone;
    bool reordered_ = false;
    bool untimedSeen_ = false;  // an untimed packet came after a timed one
};

}  // namespace tessaly
