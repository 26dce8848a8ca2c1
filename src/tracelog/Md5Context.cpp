/*
 * Computes an MD5 digest over data that arrives in pieces. Update counts the message bits,
 * completes a partly filled buffer first, transforms whole 64-byte blocks straight from the
 * caller's memory and buffers the rest. Final sends the padding and the length through Update as
 * well, so the last block takes the same path as the data. The fill level of the buffer is not
 * stored but derived from the bit count, so the two must change together.
 */
#include "tracelog/Md5Context.h"

#include <cstring>

namespace tessaly {

namespace {

// floor(abs(sin(i + 1)) * 2^32), i = 0 .. 63.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left-rotation amounts of the four passes, four per pass, used in turn.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the amounts in
// kShift run from 4 to 23.
constexpr uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

}  // namespace

void Md5Context::Init() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    countLow_ = countHigh_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
    blocks_ = 0;
}

// Mixes one 64-byte block into the state. The words are put together byte by byte, lowest first,
// so the result depends on neither the byte order nor the alignment rules of the machine: bytes 01
// 02 03 04 give 0x04030201.
void Md5Context::transform(const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // One step: a = b + ((a + f(b, c, d) + x[word] + T[step]) <<< s), then the words rotate.
    auto step = [&](uint32_t f, int n, int word, int shift) {
        uint32_t next = b + rotateLeft(a + f + kSine[n] + x[word], shift);
        a = d;
        d = c;
        c = b;
        b = next;
    };
    for (int n = 0; n < 16; ++n)
        step((b & c) | (~b & d), n, n, kShift[0][n & 3]);
    // The word index (1 + 5n) mod 16 starts with 1, 6, 11. As the factor is odd, the pass uses
    // each of the 16 words exactly once, and so do the two passes below, which start with 5, 8, 11
    // and 0, 7, 14.
    for (int n = 16; n < 32; ++n)
        step((b & d) | (c & ~d), n, (1 + 5 * n) & 15, kShift[1][n & 3]);
    for (int n = 32; n < 48; ++n)
        step(b ^ c ^ d, n, (5 + 3 * n) & 15, kShift[2][n & 3]);
    for (int n = 48; n < 64; ++n)
        step(c ^ (b | ~d), n, (7 * n) & 15, kShift[3][n & 3]);
    // The working words are added to the previous state instead of replacing it, which chains the
    // blocks together.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    ++blocks_;
}

void Md5Context::Update(const void* data, size_t size) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Must be read before the count is raised, because bufferedBytes is computed from the count.
    size_t used = bufferedBytes();
    // The two halves are joined so that a carry out of the low word reaches the high one. The
    // count wraps at 2^64 bits, as the MD5 length field does.
    uint64_t bits = (uint64_t(countHigh_) << 32 | countLow_) + (uint64_t(size) << 3);
    countLow_ = uint32_t(bits);
    countHigh_ = uint32_t(bits >> 32);
    if (used > 0) {
        // With 10 bytes buffered and 100 arriving, 54 complete the block and 46 are left, which
        // then go to the start of the buffer.
        size_t take = 64 - used;
        if (size < take) {
            std::memcpy(buffer_ + used, in, size);
            return;
        }
        std::memcpy(buffer_ + used, in, take);
        transform(buffer_);
        in += take;
        size -= take;
    }
    for (; size >= 64; in += 64, size -= 64)
        transform(in);
    if (size > 0)
        std::memcpy(buffer_, in, size);
}

Md5Context::Digest Md5Context::Final() {
    // The length is saved before padding, because the calls to Update below count the padding as
    // message too.
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(countLow_ >> (8 * i));
        length[4 + i] = uint8_t(countHigh_ >> (8 * i));
    }
    // 0x80, then zeros up to 56 bytes into a block, then the length.
    static const uint8_t kPadding[64] = {0x80};
    size_t used = bufferedBytes();
    // The padding is at least one byte, for the 0x80, and leaves room for 8 length bytes. With 55
    // bytes used it is 1 byte and one block is enough; with 56 it is 64 bytes and the length ends
    // a second block.
    size_t padding = used < 56 ? 56 - used : 120 - used;
    Update(kPadding, padding);
    Update(length, 8);
    Digest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[size_t(4 * i + j)] = uint8_t(state_[i] >> (8 * j));
    Init();
    return digest;
}

}  // namespace tessaly
