// Internal to the media type mapping: the per-kind halves that MediaTypeMapping.cpp dispatches to,
// and small helpers they share. Not for use outside plugins/common.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/MediaTypeMapping.h"

namespace tessaly::mapping {

std::optional<StreamMediaType> videoMediaType(const AVCodecParameters& par,
                                              const StreamDescription& stream);
std::optional<StreamMediaType> audioMediaType(const AVCodecParameters& par,
                                              const StreamDescription& stream);
std::optional<StreamMediaType> subtitleMediaType(const AVCodecParameters& par,
                                                 const StreamDescription& stream);

// Each fills a freshly allocated `par`; VFW_E_TYPE_NOT_ACCEPTED when the type is not theirs or
// not readable.
HRESULT videoCodecParameters(const MediaType& type, AVCodecParameters* par,
                             MediaTypeTiming* timing);
HRESULT audioCodecParameters(const MediaType& type, AVCodecParameters* par);
HRESULT subtitleCodecParameters(const MediaType& type, AVCodecParameters* par);

// Replaces par->extradata with a padded copy of `bytes` (none when empty). False when out of
// memory.
bool setExtradata(AVCodecParameters* par, std::span<const uint8_t> bytes);

// Upper-cases the four characters of a code ("xvid" -> "XVID").
uint32_t upperFourCc(uint32_t code);

inline uint32_t clampU32(int64_t v) {
    return v <= 0 ? 0u : v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

}  // namespace tessaly::mapping
