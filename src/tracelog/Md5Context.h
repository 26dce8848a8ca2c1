// Md5Context: the MD5 message digest of RFC 1321, our own implementation, used for the
// "FileHash" of a file fingerprint. Data may be fed in pieces of any size; partial 64-byte
// blocks are buffered until they fill or until Final pads the message.
//
// Not thread-safe; one context per digest. No allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaly {

class Md5Context {
  public:
    using Digest = std::array<uint8_t, 16>;

    Md5Context() { Init(); }

    // The initial chaining words, a bit count of 0 and an empty buffer.
    void Init();
    // Adds `size` bytes of message.
    void Update(const void* data, size_t size);
    // Pads the message (0x80, zeros, the 64-bit little-endian bit count), returns the digest in
    // byte order, then starts over as after Init.
    Digest Final();

    // Bytes waiting in the block buffer, and the blocks transformed since Init.
    size_t bufferedBytes() const { return size_t((countLow_ >> 3) & 63); }
    uint64_t blocksTransformed() const { return blocks_; }

  private:
    void transform(const uint8_t* block);

    uint32_t state_[4];
    uint32_t countLow_;   // bits processed, low 32 bits
    uint32_t countHigh_;  // and high 32 bits
    uint8_t buffer_[64];
    uint64_t blocks_;
};

}  // namespace tessaly
