/*
 * Checks what the format accessors read out of a MediaType's format block, and what the geometry
 * code makes of those values. Three builders produce a PCM wave type, a VideoInfoHeader type and a
 * VideoInfoHeader2 type with known numbers, and the tests hand their addresses to the accessors. A
 * value that cannot be read comes back as 0 or as an empty header, not as an error code, so a zero
 * expectation here means "not available". The later tests shorten the block byte by byte and
 * follow the values into ComputeOutputSizeForType, geometryInputForType and BuildGeometry.
 */
#include <gtest/gtest.h>

#include "filters/MediaTypeAccessors.h"
#include "filters/VideoGeometry.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {
namespace {

// The fields agree with each other: 2 channels of 16 bits make a 4-byte block, and 48000 blocks a
// second make 192000 bytes.
MediaType waveType() {
    WaveFormatEx w;
    w.formatTag = WAVE_FORMAT_PCM;
    w.channels = 2;
    w.samplesPerSec = 48000;
    w.avgBytesPerSec = 192000;
    w.blockAlign = 4;
    w.bitsPerSample = 16;
    return makeWaveFormatType(MEDIASUBTYPE_PCM, w);
}

MediaType videoInfoType(int32_t width, int32_t height) {
    VideoInfoHeader v;
    v.bitRate = 1500000;
    v.avgTimePerFrame = 400000;
    v.bmi.width = width;
    v.bmi.height = height;
    v.bmi.bitCount = 24;
    return makeVideoInfoType(MEDIASUBTYPE_RGB24, v);
}

// Bit rate and frame duration differ from those of videoInfoType, so a result shows which of the
// two headers was read.
MediaType videoInfo2Type(int32_t width, int32_t height, uint32_t ax, uint32_t ay,
                         uint32_t interlaceFlags) {
    VideoInfoHeader2 v;
    v.bitRate = 2500000;
    v.avgTimePerFrame = 333667;
    v.interlaceFlags = interlaceFlags;
    v.pictAspectRatioX = ax;
    v.pictAspectRatioY = ay;
    v.bmi.width = width;
    v.bmi.height = height;
    v.bmi.bitCount = 24;
    return makeVideoInfo2Type(MEDIASUBTYPE_RGB24, v);
}

TEST(MediaTypeAccessors, NullAndForeignTypesGiveZero) {
    MediaType mpeg2(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_MPEG2Video);
    // 200 bytes of 0x11 are longer than either video header, so the zeros expected below must come
    // from the format GUID, not from a length check; a misread field would be non-zero.
    mpeg2.format.assign(200, 0x11);
    MediaType none(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_None);
    MediaType wave = waveType();
    MediaType video = videoInfoType(720, 576);
    const MediaType* unreadable[] = {nullptr, &mpeg2, &none};
    for (const MediaType* t : unreadable) {
        EXPECT_EQ(FormatAudioBitrate(t), 0u);
        EXPECT_EQ(FormatAudioBytesPerSecond(t), 0u);
        EXPECT_EQ(FormatAudioSampleRate(t), 0u);
        EXPECT_EQ(FormatVideoBitrate(t), 0u);
        EXPECT_EQ(FormatFrameDuration(t), 0);
        EXPECT_FALSE(FormatBitmapHeader(t));
        EXPECT_EQ(FormatIsInterlaced(t), 0u);
        EXPECT_EQ(FormatPictureAspectX(t), 0);
        EXPECT_EQ(FormatPictureAspectY(t), 0);
    }
    // Audio accessors on video and video accessors on audio.
    EXPECT_EQ(FormatAudioBitrate(&video), 0u);
    EXPECT_EQ(FormatAudioSampleRate(&video), 0u);
    EXPECT_EQ(FormatVideoBitrate(&wave), 0u);
    EXPECT_FALSE(FormatBitmapHeader(&wave));
}

TEST(MediaTypeAccessors, WaveFormat) {
    MediaType t = waveType();
    // The bit rate is the stored byte rate times 8: 192000 * 8 = 1536000.
    EXPECT_EQ(FormatAudioBitrate(&t), 1536000u);
    EXPECT_EQ(FormatAudioBytesPerSecond(&t), 192000u);
    EXPECT_EQ(FormatAudioSampleRate(&t), 48000u);
}

TEST(MediaTypeAccessors, VideoInfoReportsTheFrameAsItsAspect) {
    // A negative height marks a top-down bitmap; the header and the aspect both hand the sign
    // through, so callers have to cope with -576.
    MediaType t = videoInfoType(720, -576);
    EXPECT_EQ(FormatVideoBitrate(&t), 1500000u);
    EXPECT_EQ(FormatFrameDuration(&t), 400000);
    auto bmi = FormatBitmapHeader(&t);
    ASSERT_TRUE(bmi);
    EXPECT_EQ(bmi->width, 720);
    EXPECT_EQ(bmi->height, -576);
    EXPECT_EQ(FormatIsInterlaced(&t), 0u);
    EXPECT_EQ(FormatPictureAspectX(&t), 720);
    EXPECT_EQ(FormatPictureAspectY(&t), -576);
}

TEST(MediaTypeAccessors, VideoInfo2) {
    MediaType t =
        videoInfo2Type(720, 480, 16, 9, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First);
    EXPECT_EQ(FormatVideoBitrate(&t), 2500000u);
    EXPECT_EQ(FormatFrameDuration(&t), 333667);
    auto bmi = FormatBitmapHeader(&t);
    ASSERT_TRUE(bmi);
    EXPECT_EQ(bmi->width, 720);
    EXPECT_EQ(bmi->height, 480);
    EXPECT_EQ(FormatIsInterlaced(&t), 1u);
    EXPECT_EQ(FormatPictureAspectX(&t), 16);
    EXPECT_EQ(FormatPictureAspectY(&t), 9);
    // Field1First without IsInterlaced still counts as progressive: the answer depends on the one
    // flag, not on the flags being non-zero.
    MediaType progressive = videoInfo2Type(720, 480, 4, 3, AMINTERLACE_Field1First);
    EXPECT_EQ(FormatIsInterlaced(&progressive), 0u);
}

// A block cut short is read up to its end and no further: fields it still holds are answered,
// the others are 0 (the address sanitizer build checks that nothing past the end is touched).
TEST(MediaTypeAccessors, ShortBlocksAreNeverReadPastTheirEnd) {
    struct Case {
        size_t size;
        uint32_t bitrate;
        int64_t duration;
        bool header;
        uint32_t interlaced;
        int32_t aspectX;
    };
    // The sizes sit around the ends of the VideoInfoHeader2 fields: bit rate ends at byte 36,
    // frame duration at 48, interlace flags at 52, aspect X at 60 and the bitmap header at 112. So
    // 35, 47 and 111 each miss a field by one byte.
    const Case cases[] = {
        {0, 0, 0, false, 0, 0},
        {35, 0, 0, false, 0, 0},
        {36, 2500000, 0, false, 0, 0},
        {47, 2500000, 0, false, 0, 0},
        {52, 2500000, 333667, false, 1, 0},
        {60, 2500000, 333667, false, 1, 16},
        {111, 2500000, 333667, false, 1, 16},
        {112, 2500000, 333667, true, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        MediaType t = videoInfo2Type(720, 480, 16, 9, AMINTERLACE_IsInterlaced);
        t.format.resize(c.size);
        // Shrinking the vector alone keeps its old allocation, where a read past the end would go
        // unnoticed; this asks for a block of the exact size.
        t.format.shrink_to_fit();
        EXPECT_EQ(FormatVideoBitrate(&t), c.bitrate);
        EXPECT_EQ(FormatFrameDuration(&t), c.duration);
        EXPECT_EQ(FormatBitmapHeader(&t).has_value(), c.header);
        EXPECT_EQ(FormatIsInterlaced(&t), c.interlaced);
        EXPECT_EQ(FormatPictureAspectX(&t), c.aspectX);
        // The output size needs the bitmap header, so a block of 60 bytes gives an empty size
        // although its aspect X is readable. With the header, 480 * 16 / 9 is 853.3 and the
        // expected width is 856.
        FrameSize expected = c.header ? FrameSize{856, 480} : FrameSize{};
        EXPECT_EQ(ComputeOutputSizeForType(0, &t, {}), expected);
    }
    MediaType v = videoInfoType(720, 576);
    // One byte less than the 88 of a VideoInfoHeader. The aspect of this format comes from the
    // bitmap header, so it is lost together with it.
    v.format.resize(87);
    EXPECT_FALSE(FormatBitmapHeader(&v));
    EXPECT_EQ(FormatPictureAspectX(&v), 0);
    MediaType w = waveType();
    // The sample rate ends at byte 8 and the byte rate at byte 12, so 11 bytes keep the first and
    // lose the second.
    w.format.resize(11);
    EXPECT_EQ(FormatAudioSampleRate(&w), 48000u);
    EXPECT_EQ(FormatAudioBytesPerSecond(&w), 0u);
}

TEST(MediaTypeAccessors, geometryInputForType) {
    MediaType vi = videoInfoType(640, 480);
    GeometryInput a = geometryInputForType(&vi);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.bitCount, 24);
    EXPECT_EQ(a.pictureAspectX, 640);
    EXPECT_EQ(a.pictureAspectY, 480);
    EXPECT_FALSE(a.interlaced);
    MediaType vi2 = videoInfo2Type(720, 480, 16, 9, AMINTERLACE_IsInterlaced);
    GeometryInput b = geometryInputForType(&vi2);
    EXPECT_EQ(b.pictureAspectX, 16);
    EXPECT_EQ(b.pictureAspectY, 9);
    EXPECT_TRUE(b.interlaced);
    // A null type yields an all-zero input instead of a failure; BuildGeometry is the step that
    // refuses it.
    GeometryInput none = geometryInputForType(nullptr);
    EXPECT_EQ(none.width, 0);
    VideoGeometry g;
    EXPECT_EQ(BuildGeometry(none, {}, {}, g), GeometryError::UnusableInput);
}

}  // namespace
}  // namespace tessaly
