/*
 * Encodes EBML elements by appending to one byte vector: the id as it stands, the size in its
 * shortest coding, then the payload with the high byte first. For a master element, open() returns
 * the position after the id and close() inserts the size there, which moves the content up. Nested
 * elements must therefore be closed innermost first.
 */
#include "avformat/mux/EbmlBuffer.h"

#include <cstring>

namespace tessaly {

size_t ebmlIdLength(uint32_t id) {
    if (id >= 0x1000000)
        return 4;
    if (id >= 0x10000)
        return 3;
    if (id >= 0x100)
        return 2;
    return 1;
}

size_t ebmlSizeLength(uint64_t value) {
    // For example 126 fits one byte, while 127 would be all ones there and takes two.
    size_t n = 1;
    // A coding of n bytes holds 7n bits; the all-ones value means "unknown" and is avoided.
    while (n < 8 && value >= (uint64_t(1) << (7 * n)) - 1)
        ++n;
    return n;
}

void ebmlWriteSize(uint8_t* out, uint64_t value, size_t length) {
    for (size_t i = 0; i < length; ++i)
        out[length - 1 - i] = uint8_t(value >> (8 * i));
    // The highest set bit marks the length, so the value must fit in 7 bits per byte: 300 in two
    // bytes becomes 41 2C.
    out[0] |= uint8_t(0x80 >> (length - 1));
}

void EbmlBuffer::id(uint32_t id) {
    size_t n = ebmlIdLength(id);
    for (size_t i = 0; i < n; ++i)
        bytes_.push_back(uint8_t(id >> (8 * (n - 1 - i))));
}

void EbmlBuffer::size(uint64_t value) {
    uint8_t b[8];
    size_t n = ebmlSizeLength(value);
    ebmlWriteSize(b, value, n);
    bytes_.insert(bytes_.end(), b, b + n);
}

void EbmlBuffer::uint(uint32_t elementId, uint64_t value) {
    // Zero still takes one byte. The limit of 8 also keeps the shift below 64 bits.
    size_t n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    id(elementId);
    size(n);
    for (size_t i = 0; i < n; ++i)
        bytes_.push_back(uint8_t(value >> (8 * (n - 1 - i))));
}

void EbmlBuffer::floating(uint32_t elementId, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    id(elementId);
    size(8);
    for (int i = 7; i >= 0; --i)
        bytes_.push_back(uint8_t(bits >> (8 * i)));
}

void EbmlBuffer::string(uint32_t elementId, std::string_view text) {
    binary(elementId, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void EbmlBuffer::binary(uint32_t elementId, const uint8_t* data, size_t length) {
    id(elementId);
    size(length);
    raw(data, length);
}

void EbmlBuffer::raw(const uint8_t* data, size_t length) {
    if (length > 0)
        bytes_.insert(bytes_.end(), data, data + length);
}

size_t EbmlBuffer::open(uint32_t elementId) {
    id(elementId);
    return bytes_.size();
}

void EbmlBuffer::close(size_t mark) {
    uint64_t payload = bytes_.size() - mark;
    uint8_t b[8];
    size_t n = ebmlSizeLength(payload);
    ebmlWriteSize(b, payload, n);
    // Marks of enclosing elements lie before this point and stay valid.
    bytes_.insert(bytes_.begin() + ptrdiff_t(mark), b, b + n);
}

}  // namespace tessaly
