/*
 * Converts a Guid to braced uppercase text and to and from 16 bytes, with data1 to data3
 * little-endian and data4 in plain order.
 */
#include "platform/Guid.h"

#include <cstdio>

namespace tessaly {

std::string Guid::toString() const {
    // The text takes 38 characters plus the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                  data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return buf;
}

// A data1 of 0x12345678 is stored as 78 56 34 12, although toString prints 12345678. fromBytes
// must mirror this order.
void Guid::toBytes(uint8_t* out) const {
    out[0] = uint8_t(data1);
    out[1] = uint8_t(data1 >> 8);
    out[2] = uint8_t(data1 >> 16);
    out[3] = uint8_t(data1 >> 24);
    out[4] = uint8_t(data2);
    out[5] = uint8_t(data2 >> 8);
    out[6] = uint8_t(data3);
    out[7] = uint8_t(data3 >> 8);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = data4[i];
}

Guid Guid::fromBytes(const uint8_t* in) {
    Guid g;
    g.data1 =
        uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    g.data2 = uint16_t(in[4] | in[5] << 8);
    g.data3 = uint16_t(in[6] | in[7] << 8);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = in[8 + i];
    return g;
}

}  // namespace tessaly
