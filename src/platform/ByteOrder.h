// Little-endian loads and stores on byte buffers, for records and format blocks whose layout is
// fixed on disk or on the wire. Callers check bounds; these only move bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessaly {

inline uint16_t loadLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t loadLe64(const uint8_t* p) {
    return loadLe32(p) | uint64_t(loadLe32(p + 4)) << 32;
}

inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void storeLe64(uint8_t* p, uint64_t v) {
    storeLe32(p, uint32_t(v));
    storeLe32(p + 4, uint32_t(v >> 32));
}

inline double loadLeDouble(const uint8_t* p) {
    uint64_t bits = loadLe64(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
inline void storeLeDouble(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    storeLe64(p, bits);
}

}  // namespace tessaly
