/*
 * Consecutive timed stamps become gaps, and finish() averages the gaps near their median,
 * reporting that average only when it departs from the stated period. start() must come first,
 * because addTime() stores only into capacity reserved there.
 */
#include "filters/FramePeriodMeasure.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tessaly {

namespace {

// Observations within [3/4, 3/2) of the median agree with it: a doubled gap (a frame missing
// from the stamps) does not, nor does a repeated stamp.
constexpr int64_t kLowNumerator = 3, kLowDenominator = 4;
constexpr int64_t kHighNumerator = 3, kHighDenominator = 2;
// Closer than this fraction of the stated period is rounding of the stamps.
constexpr int64_t kMismatchDivisor = 2000;

}  // namespace

HRESULT FramePeriodMeasure::start(ReferenceTime streamFrameDuration) {
    streamFrameDuration_ = streamFrameDuration;
    haveLastTime_ = false;
    lastStart_ = 0;
    untimedSince_ = 0;
    gaps_.clear();
    try {
        gaps_.reserve(kCapacity);
    } catch (const std::bad_alloc&) {
        gaps_ = {};
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void FramePeriodMeasure::addTime(HRESULT timeResult, ReferenceTime start) {
    if (timeResult != S_OK) {
        if (haveLastTime_)
            ++untimedSince_;
        return;
    }
    // Stopping at the reserved capacity keeps push_back from allocating; later gaps are dropped.
    if (haveLastTime_ && gaps_.size() < gaps_.capacity()) {
        // Two untimed frames between stamps 0 and 1200000 give 3 periods of 400000 each.
        uint32_t periods = untimedSince_ + 1;
        int64_t span = start - lastStart_;
        gaps_.push_back(Gap{span / int64_t(periods), span, periods});
    }
    lastStart_ = start;
    untimedSince_ = 0;
    haveLastTime_ = true;
}

ReferenceTime FramePeriodMeasure::finish() {
    ReferenceTime measured = 0;
    if (!gaps_.empty()) {
        auto middle = gaps_.begin() + std::ptrdiff_t(gaps_.size() / 2);
        // This reorders the gaps, which is harmless because only sums follow. An even count takes
        // the upper middle.
        std::nth_element(gaps_.begin(), middle, gaps_.end(),
                         [](const Gap& a, const Gap& b) { return a.perPeriod < b.perPeriod; });
        int64_t median = middle->perPeriod;
        int64_t sum = 0, periods = 0;
        if (median > 0) {
            for (const Gap& g : gaps_) {
                // Cross-multiplying avoids fractions: a median of 400000 admits 300000 up to, but
                // not including, 600000.
                if (g.perPeriod * kLowDenominator >= median * kLowNumerator &&
                    g.perPeriod * kHighDenominator < median * kHighNumerator) {
                    sum += g.span;
                    periods += g.periods;
                }
            }
        }
        if (periods > 0) {
            // Dividing total span by total periods weights long gaps properly; adding half the
            // divisor rounds to nearest.
            int64_t average = (sum + periods / 2) / periods;
            int64_t stated = streamFrameDuration_;
            int64_t difference = std::llabs(average - stated);
            // With 400000 stated, a difference of 200 still returns 0, while 201 reports the
            // average.
            if (stated <= 0 || (difference > 1 && difference * kMismatchDivisor > stated))
                measured = average;
        }
    }
    gaps_ = {};
    haveLastTime_ = false;
    return measured;
}

}  // namespace tessaly
