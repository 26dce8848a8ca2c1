#include "model/OutputFormatChoice.h"

namespace tessaly {

int resolveOutputFormat(int candidate, int current, const std::function<bool(uint32_t)>& check) {
    while (candidate >= 1 && candidate <= 5) {
        if (check(uint32_t(candidate)))
            return candidate;
        // Not usable now: back to the format that was current, or to AVI when that is the one
        // refused (as at start-up); AVI ends the chain.
        candidate = candidate == current ? 0 : current;
    }
    if (candidate == 0 || candidate == -1)
        check(0);
    return candidate;
}

}  // namespace tessaly
