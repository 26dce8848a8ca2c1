/*
 * Converts Guid values between text, their 16-byte layout and four-character codes, and checks
 * that malformed text is refused.
 */
#include <gtest/gtest.h>

#include "platform/Guid.h"

namespace tessaly {
namespace {

TEST(Guid, ParsesAndFormatsRegistryForm) {
    // Lower-case digits are accepted; formatting gives upper case.
    auto g = Guid::parse("{1e1299a2-9D42-4F12-8791-D79E376F4143}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->data1, 0x1E1299A2u);
    EXPECT_EQ(g->data2, 0x9D42);
    EXPECT_EQ(g->data3, 0x4F12);
    EXPECT_EQ(g->data4[0], 0x87);
    EXPECT_EQ(g->data4[7], 0x43);
    EXPECT_EQ(g->toString(), "{1E1299A2-9D42-4F12-8791-D79E376F4143}");
    EXPECT_EQ(Guid{}.toString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, RefusesMalformedText) {
    // In turn: empty, no braces, one digit short, a plus sign for a dash, and a letter that is not
    // hexadecimal.
    for (const char* bad :
         {"", "1E1299A2-9D42-4F12-8791-D79E376F4143", "{1E1299A2-9D42-4F12-8791-D79E376F414}",
          "{1E1299A2-9D42-4F12-8791+D79E376F4143}", "{1E1299A2-9D42-4F12-8791-D79E376F414G}"}) {
        EXPECT_FALSE(Guid::parse(bad)) << bad;
    }
}

TEST(Guid, NativeByteLayoutRoundTrips) {
    constexpr Guid g = "{00000055-0000-0010-8000-00AA00389B71}"_guid;
    uint8_t bytes[16];
    g.toBytes(bytes);
    // The first three fields are stored low byte first, the last eight bytes in written order.
    const uint8_t expected[16] = {0x55, 0, 0, 0,    0, 0,    0x10, 0,
                                  0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, memcmp(bytes, expected, 16));
    EXPECT_EQ(Guid::fromBytes(bytes), g);
    EXPECT_EQ(Guid::fromFourCc(0x55), g);
    EXPECT_EQ(makeFourCc("XVID"), 0x44495658u);
}

}  // namespace
}  // namespace tessaly
