/*
 * Fixes the byte layout of the media format blocks and the rules for reading them. The layout
 * tests fill a structure, turn it into bytes and check the total size or single bytes at fixed
 * offsets; most then read the bytes back. Blocks that are too short, or that announce more data
 * than they hold, must give an empty result. The last test covers wildcard matching of media
 * types.
 */
#include <gtest/gtest.h>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {
namespace {

TEST(FormatBlocks, VideoInfoHeaderLayout) {
    VideoInfoHeader v;
    v.bitRate = 1234;
    v.avgTimePerFrame = 400000;
    v.bmi.width = 720;
    v.bmi.height = 576;
    v.bmi.bitCount = 24;
    auto bytes = v.toBytes();
    ASSERT_EQ(bytes.size(), 88u);
    // Numbers are stored low byte first and only that byte is compared: 1234 is 0x04D2, so byte 32
    // holds 0xD2. The bitmap header begins at byte 48 and its 40 bytes complete the 88.
    EXPECT_EQ(bytes[32], 1234 & 0xFF);
    EXPECT_EQ(bytes[40], 400000 & 0xFF);
    EXPECT_EQ(bytes[48 + 4], 720 & 0xFF);
    EXPECT_EQ(bytes[48 + 8], 576 & 0xFF);
    auto back = VideoInfoHeader::read(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bmi, v.bmi);
    EXPECT_EQ(back->avgTimePerFrame, 400000);
}

TEST(FormatBlocks, ShortBlocksAreRefused) {
    // 87, 111 and 519 are each one byte below the sizes 88, 112 and 520 that the layout tests
    // expect.
    std::vector<uint8_t> bytes(87, 0);
    EXPECT_FALSE(VideoInfoHeader::read(bytes));
    bytes.resize(111);
    EXPECT_FALSE(VideoInfoHeader2::read(bytes));
    EXPECT_FALSE(WaveFormatEx::read(std::vector<uint8_t>(15)));
    // cbSize announcing more than the block holds
    WaveFormatEx w;
    w.extra = {1, 2, 3};
    auto wb = w.toBytes();
    // The block still announces three extra bytes but now holds two.
    wb.pop_back();
    EXPECT_FALSE(WaveFormatEx::read(wb));
    EXPECT_FALSE(SubtitleInfo::read(std::vector<uint8_t>(519)));
}

TEST(FormatBlocks, VideoInfoHeader2LayoutAndFacts) {
    VideoInfoHeader2 v;
    v.interlaceFlags = AMINTERLACE_IsInterlaced;
    v.pictAspectRatioX = 16;
    v.pictAspectRatioY = 9;
    v.bmi.width = 720;
    v.bmi.height = 480;
    auto mt = makeVideoInfo2Type(MEDIASUBTYPE_RGB24, v);
    ASSERT_EQ(mt.format.size(), 112u);
    EXPECT_EQ(mt.format[56], 16);
    // The longer header moves the bitmap header to byte 72, and 72 + 40 gives the 112 bytes.
    EXPECT_EQ(mt.format[72 + 4], 720 & 0xFF);
    auto f = readVideoFacts(mt);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pictAspectRatioX, 16u);
    EXPECT_EQ(f->interlaceFlags, AMINTERLACE_IsInterlaced);
    EXPECT_EQ(f->bmi.height, 480);
}

TEST(FormatBlocks, Mpeg2VideoInfoCarriesSequenceHeader) {
    Mpeg2VideoInfo m;
    m.hdr.bmi.width = 1920;
    m.sequenceHeader = {0, 0, 0, 1, 0x67};
    m.flags = 3;
    auto bytes = m.toBytes();
    auto back = Mpeg2VideoInfo::read(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequenceHeader, m.sequenceHeader);
    EXPECT_EQ(back->flags, 3u);
    EXPECT_EQ(back->hdr.bmi.width, 1920);
    bytes[116] = 200;  // claims more sequence header than the block holds
    EXPECT_FALSE(Mpeg2VideoInfo::read(bytes));
}

TEST(FormatBlocks, SubtitleInfoLayout) {
    SubtitleInfo s;
    s.isoLang[0] = 'e';
    s.isoLang[1] = 'n';
    s.isoLang[2] = 'g';
    s.trackName = u"Commentary";
    auto bytes = s.toBytes();
    ASSERT_EQ(bytes.size(), 520u);
    // 520 is 0x0208, so the size field starts with 0x08 followed by 0x02.
    EXPECT_EQ(bytes[0], 520 & 0xFF);
    EXPECT_EQ(bytes[1], 520 >> 8);
    EXPECT_EQ(bytes[4], 'e');
    EXPECT_EQ(bytes[8], 'C');
    auto back = SubtitleInfo::read(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->trackName, u"Commentary");
}

TEST(MediaType, PartialMatchTreatsNullAsWildcard) {
    MediaType t(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    EXPECT_TRUE(t.matchesPartial(MediaType{}));
    // The wildcard works one way: null fields of the argument match anything.
    EXPECT_TRUE(t.matchesPartial(MediaType(MEDIATYPE_Video, Guid{})));
    EXPECT_FALSE(t.matchesPartial(MediaType(MEDIATYPE_Audio, Guid{})));
    EXPECT_FALSE(t.matchesPartial(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)));
}

}  // namespace
}  // namespace tessaly
