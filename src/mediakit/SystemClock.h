// SystemClock: the graph's default reference clock, the monotonic system clock in 100-ns units.
// Thread-safe.
#pragma once

#include "mediakit/Filter.h"

namespace tessaly {

class SystemClock : public IReferenceClock {
  public:
    SystemClock() = default;
    ReferenceTime GetTime() override;
};

}  // namespace tessaly
