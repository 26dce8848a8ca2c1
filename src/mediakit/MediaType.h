// MediaType: the description of a stream that two pins agree on when they connect. A value type
// (copying copies the format block); the format block is raw little-endian bytes whose layout the
// format type names (FormatBlocks.h reads and writes the known layouts with bounds checks).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Guid.h"

namespace tessaly {

class MediaType {
  public:
    Guid majorType;
    Guid subType;
    bool fixedSizeSamples = true;
    bool temporalCompression = false;
    uint32_t sampleSize = 1;  // bytes per sample when fixedSizeSamples, else 0 or a hint
    Guid formatType;          // FORMAT_None (or null) when there is no format block
    std::vector<uint8_t> format;

    MediaType() = default;
    MediaType(const Guid& major, const Guid& sub, const Guid& formatType = {})
        : majorType(major), subType(sub), formatType(formatType) {}

    std::span<const uint8_t> formatBytes() const { return format; }
    uint32_t formatSize() const { return uint32_t(format.size()); }

    // Replaces the format block; formatType is left as it is.
    void setFormat(std::span<const uint8_t> bytes) { format.assign(bytes.begin(), bytes.end()); }
    void resetFormat() {
        format.clear();
        formatType = Guid{};
    }

    // True when every non-null GUID of `pattern` (major, sub, format type) equals this type's.
    // A pattern with a null major type matches everything; used to filter candidate types.
    bool matchesPartial(const MediaType& pattern) const;

    // Full equality: the three GUIDs, the flags, the sample size and the format bytes.
    friend bool operator==(const MediaType&, const MediaType&) = default;
};

}  // namespace tessaly
