/*
 * Reads the steady clock, cut down to whole 100-ns units: 1,234 ns gives 12.
 */
#include "mediakit/SystemClock.h"

#include <chrono>

namespace tessaly {

ReferenceTime SystemClock::GetTime() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

}  // namespace tessaly
