// The output formats and resolutions by their index in the settings and the combos.
#pragma once

#include <cstdint>

namespace tessaly {

enum class OutputFormat : uint32_t {
    Avi = 0,
    DivxAvi = 1,
    Mkv = 2,
    Wmv = 3,
    X264Mkv = 4,
    XvidAvi = 5
};
inline constexpr uint32_t kOutputFormatCount = 6;

enum class OutputResolution : uint32_t { Auto = 0, P480 = 1, P576 = 2, P720 = 3, P1080 = 4 };
inline constexpr uint32_t kOutputResolutionCount = 5;

}  // namespace tessaly
