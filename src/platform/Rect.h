// Rect: a rectangle of four 32-bit integers (left, top, right, bottom), right and bottom
// exclusive, as format blocks and the filters' interfaces carry it.
#pragma once

#include <cstdint>

namespace tessaly {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tessaly
