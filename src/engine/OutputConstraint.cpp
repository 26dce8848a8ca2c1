/*
 * Reads the step exponents for the current output format and caps each at 4, so 7 becomes 4.
 */
#include "engine/OutputConstraint.h"

#include <algorithm>

namespace tessaly {

SizeConstraint sizeConstraintFor(const ConverterSettings& s) {
    constexpr uint32_t kMaxExponent = 4;  // "mod-16"
    return {std::min(s.widthConstraintFor(s.outputFormat), kMaxExponent),
            std::min(s.heightConstraintFor(s.outputFormat), kMaxExponent)};
}

}  // namespace tessaly
