/*
 * Matches decoded pictures with input times through a sorted list of times not used yet.
 * packetIn() adds a time and watches for signs of true presentation times, and pictureOut() then
 * picks either the carried time or the smallest pending one.
 */
#include "avcodec/PresentationTimes.h"

namespace tessaly {

void PresentationTimes::reset() {
    count_ = 0;
    lastIn_ = kNone;
    reordered_ = false;
    untimedSeen_ = false;
}

void PresentationTimes::remove(size_t index) {
    for (size_t i = index + 1; i < count_; ++i)
        pending_[i - 1] = pending_[i];
    --count_;
}

void PresentationTimes::packetIn(int64_t time) {
    if (time == kNone) {
        if (lastIn_ != kNone)
            untimedSeen_ = true;
        return;
    }
    if (lastIn_ != kNone && time < lastIn_)
        reordered_ = true;
    lastIn_ = time;
    if (count_ == kCapacity)
        remove(0);
    size_t at = count_;
    // Inserting 40 into 0, 80 moves 80 up one place and gives 0, 40, 80; equal times are all kept.
    while (at > 0 && pending_[at - 1] > time) {
        pending_[at] = pending_[at - 1];
        --at;
    }
    pending_[at] = time;
    ++count_;
}

void PresentationTimes::packetRefused(int64_t time) {
    for (size_t i = 0; i < count_; ++i) {
        if (pending_[i] == time) {
            remove(i);
            return;
        }
    }
}

int64_t PresentationTimes::pictureOut(int64_t carried) {
    if (presentationTimes() && carried != kNone) {
        // Times up to this picture's belong to pictures already out or never coming.
        while (count_ > 0 && pending_[0] <= carried)
            remove(0);
        return carried;
    }
    if (untimedSeen_)
        return kNone;
    if (count_ == 0)
        return carried;
    // If packets timed 0, 40, 80 yield pictures carrying 0, 80, 40, the pictures still get 0, 40,
    // 80.
    int64_t t = pending_[0];
    remove(0);
    return t;
}

}  // namespace tessaly
