/*
 * Checks the MD5 digest against known results, and how input is gathered into 64-byte blocks. The
 * helper md5 hashes a string in one Update, and its result is the reference for input given in
 * pieces. Several checks rely on Final leaving the context ready for a new message.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tracelog/Md5Context.h"

namespace tessaly {
namespace {

std::string hex(const Md5Context::Digest& d) {
    std::string out;
    // Two hex digits and the closing zero that snprintf writes.
    char two[3];
    for (uint8_t b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string md5(const std::string& s) {
    Md5Context c;
    c.Update(s.data(), s.size());
    return hex(c.Final());
}

TEST(Md5Context, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md5(c.text), c.digest) << c.text;
}

// A block is processed as soon as it is full, without waiting for Final: 1 + 63 bytes leave
// nothing buffered, and 100 bytes leave 36.
TEST(Md5Context, BlockBuffering) {
    std::string data(200, 'q');
    Md5Context c;
    c.Update(data.data(), 1);
    EXPECT_EQ(c.blocksTransformed(), 0u);
    EXPECT_EQ(c.bufferedBytes(), 1u);
    c.Update(data.data(), 63);
    EXPECT_EQ(c.blocksTransformed(), 1u);
    EXPECT_EQ(c.bufferedBytes(), 0u);

    c.Init();
    c.Update(data.data(), 100);
    EXPECT_EQ(c.blocksTransformed(), 1u);
    EXPECT_EQ(c.bufferedBytes(), 36u);

    // Padding that no longer fits the last block takes one more.
    c.Init();
    // Padding needs at least 9 bytes, a marker and an 8-byte length: 56 + 9 exceeds 64, while 55 +
    // 9 fits exactly.
    c.Update(data.data(), 56);
    c.Final();
    // There is no Init here, so a correct digest also shows that the two-block Final left nothing
    // behind.
    c.Update(data.data(), 55);
    EXPECT_EQ(hex(c.Final()), md5(std::string(55, 'q')));
}

TEST(Md5Context, PiecesOfAnySizeGiveTheSameDigest) {
    std::mt19937 rng(7);
    std::string data(5000, '\0');
    for (auto& ch : data)
        ch = char(rng());
    const std::string whole = md5(data);
    // Sizes on both sides of 64 and 128 make pieces end before, on and after block edges.
    for (size_t piece : {1, 3, 63, 64, 65, 127, 1000}) {
        Md5Context c;
        for (size_t at = 0; at < data.size(); at += piece)
            c.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(hex(c.Final()), whole) << piece;
    }
    // Final starts over.
    Md5Context c;
    c.Update("abc", 3);
    c.Final();
    EXPECT_EQ(hex(c.Final()), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace tessaly
