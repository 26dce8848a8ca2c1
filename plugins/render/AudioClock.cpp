/*
 * Derives the reference time from the steady system clock plus an offset, which steer() adjusts
 * and timeAt() reads. AudioClock runs both under one lock.
 */
#include "render/AudioClock.h"

#include <chrono>

namespace tessaly {

ReferenceTime AudioClockModel::timeAt(ReferenceTime systemNow) {
    ReferenceTime t = systemNow + offset_;
    // The first answer is let through as it is; last_ holds no real answer yet.
    if (answered_ && t < last_)
        t = last_;
    last_ = t;
    answered_ = true;
    return t;
}

void AudioClockModel::steer(ReferenceTime systemNow, ReferenceTime audioTime) {
    ReferenceTime error = audioTime - (systemNow + offset_);
    // An error of 80 ms moves the offset by 10 ms, one of 300 ms by all 300.
    if (error > kStepThreshold || error < -kStepThreshold)
        offset_ += error;
    else
        offset_ += error / kSteeringDivisor;
}

ReferenceTime AudioClock::systemNow() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

ReferenceTime AudioClock::GetTime() {
    std::lock_guard lock(mutex_);
    return model_.timeAt(systemNow());
}

void AudioClock::steer(ReferenceTime audioTime) {
    std::lock_guard lock(mutex_);
    model_.steer(systemNow(), audioTime);
}

}  // namespace tessaly
