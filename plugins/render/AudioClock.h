// AudioClock: the audio renderer's reference clock. It runs on the monotonic system clock and is
// steered towards the sound the listener hears while a sound device plays, so that pictures timed
// against it keep with the sound; without a device (or while paused, or starved) it simply goes on
// with the system clock, so a paused graph resumes where it was and playback without sound still
// runs at the right speed.
//
// Steering: each report of the audio position (the clock time at which the sound now heard was
// due) moves the clock an eighth of the way there; a difference of more than a quarter second
// is taken in one step. The clock never goes back: when steered back it holds still until the
// system time has caught up.
//
// AudioClockModel is the arithmetic alone (system times passed in), for tests.
// Threads: AudioClock may be used from any thread.
#pragma once

#include <mutex>

#include "mediakit/Filter.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class AudioClockModel {
  public:
    static constexpr ReferenceTime kStepThreshold = 250 * kUnitsPerMillisecond;
    static constexpr int kSteeringDivisor = 8;

    // The clock at system time `systemNow`; never less than an earlier answer.
    ReferenceTime timeAt(ReferenceTime systemNow);
    // At system time `systemNow` the sound heard was due at clock time `audioTime`.
    void steer(ReferenceTime systemNow, ReferenceTime audioTime);

  private:
    ReferenceTime offset_ = 0;
    ReferenceTime last_ = 0;
    bool answered_ = false;
};

class AudioClock : public IReferenceClock {
  public:
    AudioClock() = default;
    ReferenceTime GetTime() override;
    // See AudioClockModel::steer; the system time is now.
    void steer(ReferenceTime audioTime);

    // The monotonic system time in 100-ns units.
    static ReferenceTime systemNow();

  private:
    std::mutex mutex_;
    AudioClockModel model_;
};

}  // namespace tessaly
