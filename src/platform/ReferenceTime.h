// Media time: signed 64-bit count of 100-nanosecond units, as every sample time, duration and
// position of the media framework is expressed.
#pragma once

#include <cstdint>

namespace tessaly {

using ReferenceTime = int64_t;

inline constexpr ReferenceTime kUnitsPerSecond = 10'000'000;
inline constexpr ReferenceTime kUnitsPerMillisecond = 10'000;

constexpr double toSeconds(ReferenceTime t) {
    return double(t) * 1e-7;
}
// Rounded to the nearest unit: 0.56 s is 5600000 units, never 5599999.
constexpr ReferenceTime fromSeconds(double s) {
    return ReferenceTime(s * 1e7 + (s < 0 ? -0.5 : 0.5));
}

}  // namespace tessaly
