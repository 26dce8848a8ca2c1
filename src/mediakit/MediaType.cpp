/*
 * Tests a type against a pattern in which null GUIDs accept any value.
 */
#include "mediakit/MediaType.h"

namespace tessaly {

bool MediaType::matchesPartial(const MediaType& pattern) const {
    if (!pattern.majorType.isNull() && pattern.majorType != majorType)
        return false;
    if (!pattern.subType.isNull() && pattern.subType != subType)
        return false;
    // Format bytes count only under a non-null format type, and an empty block accepts any bytes.
    if (!pattern.formatType.isNull()) {
        if (pattern.formatType != formatType)
            return false;
        if (!pattern.format.empty() && pattern.format != format)
            return false;
    }
    return true;
}

}  // namespace tessaly
