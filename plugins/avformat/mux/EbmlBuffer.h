// EbmlBuffer: builds EBML (Matroska) elements in memory: element ids, variable-length sizes and
// the typed payloads (unsigned integers, 8-byte floats, strings, binary), with master elements
// whose sizes are filled in when they close.
//
// Value type; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaly {

// Bytes of the id's own coding (ids carry their length marker: 0xA3 is one byte, 0x1A45DFA3
// four).
size_t ebmlIdLength(uint32_t id);
// The shortest size coding of `value` (1 to 8 bytes).
size_t ebmlSizeLength(uint64_t value);
// Writes `value` as a size of exactly `length` bytes into `out`.
void ebmlWriteSize(uint8_t* out, uint64_t value, size_t length);

class EbmlBuffer {
  public:
    void id(uint32_t id);
    void size(uint64_t value);
    void uint(uint32_t id, uint64_t value);
    void floating(uint32_t id, double value);  // always 8 bytes
    void string(uint32_t id, std::string_view text);
    void binary(uint32_t id, const uint8_t* data, size_t size);
    void binary(uint32_t id, const std::vector<uint8_t>& data) {
        binary(id, data.data(), data.size());
    }
    void raw(const uint8_t* data, size_t size);

    // Opens a master element; close() with the returned mark writes its size.
    size_t open(uint32_t id);
    void close(size_t mark);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t length() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tessaly
