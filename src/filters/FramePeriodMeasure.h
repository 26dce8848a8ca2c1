// FramePeriodMeasure: the true average frame duration of a stream, measured from the start times
// of its frames during an analysis run.
//
// Every gap between two timed frames is one observation: the time between them divided by the
// frame periods it spans (a run of untimed frames between two timed ones counts as that many
// more periods). The result is the average over the observations that agree with the typical
// period (their median): within 3/4 and 3/2 of it. So a frame missing from the time stamps (a
// gap of two periods), a stamp repeated or out of order, or a variable-rate stream's longer
// pauses do not pull the average, while a stream whose every frame comes at another rate than
// it states is measured at its real rate.
//
// The measured period replaces the stream's only when it is a real mismatch: more than one unit
// and more than 1/2000 of the stated period apart (closer than that is rounding of the stamps,
// say milliseconds in FLV), or when the stream states none.
//
// Observations are kept in a buffer allocated by start() (the first kCapacity gaps are used;
// a run seldom has more); adding one never allocates. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class FramePeriodMeasure {
  public:
    static constexpr uint32_t kCapacity = 1u << 15;

    // Clears the measurement for a stream stating `streamFrameDuration` (0: none) and allocates
    // the buffer (E_OUTOFMEMORY when it cannot be had; the measurement then reports nothing).
    HRESULT start(ReferenceTime streamFrameDuration);

    // One frame: `timeResult` is what its GetTime answered, `start` its start time (read only
    // when the answer is S_OK; a start without a stop time counts as untimed).
    void addTime(HRESULT timeResult, ReferenceTime start);

    // The measured period when it should replace the stream's, else 0 (also without two timed
    // frames). Frees the buffer.
    ReferenceTime finish();

  private:
    struct Gap {
        int64_t perPeriod;  // the gap divided by the periods it spans
        int64_t span;       // the gap
        uint32_t periods;
    };

    ReferenceTime streamFrameDuration_ = 0;
    std::vector<Gap> gaps_;
    bool haveLastTime_ = false;
    ReferenceTime lastStart_ = 0;
    uint32_t untimedSince_ = 0;
};

}  // namespace tessaly
