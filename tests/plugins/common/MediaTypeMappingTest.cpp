// The media type mapping between FFmpeg codec parameters and framework media types, both ways.
#include "common/MediaTypeMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "platform/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace tessaly {
namespace {

// Lets unique_ptr free codec parameters along with their extra data. FFmpeg's function wants the
// address of a pointer so that it can clear it; here that is just the local copy.
struct ParDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using ParPtr = std::unique_ptr<AVCodecParameters, ParDeleter>;

// FFmpeg's allocator fills in defaults: codec type unknown, codec ID none, field order unknown and
// no extra data. Tests that map back start from this, so the values they find must come from the
// media type.
ParPtr newPar() {
    return ParPtr(avcodec_parameters_alloc());
}

// Copies the bytes into a buffer that the parameters own. It must come from FFmpeg's allocator,
// because avcodec_parameters_free releases it, and it needs the zeroed padding that FFmpeg's bit
// readers may run into. The padding is not counted in extradata_size. Meant for parameters that
// have no extra data yet.
void setExtra(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(bytes.begin(), bytes.end(), par->extradata);
    par->extradata_size = int(bytes.size());
}

// Parameters without extra data give an empty vector.
std::vector<uint8_t> extraOf(const AVCodecParameters& par) {
    return std::vector<uint8_t>(par.extradata, par.extradata + par.extradata_size);
}

// Video parameters as a demuxer would fill them in. A tag of 0 stands for a container that names
// no four-character code, so the mapping has to work from the codec ID. The bit rate is fixed
// because MapsAndMapsBack expects it in the format block.
ParPtr video(AVCodecID id, int w, int h, uint32_t tag = 0) {
    auto par = newPar();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = id;
    par->codec_tag = tag;
    par->width = w;
    par->height = h;
    par->bit_rate = 800000;
    return par;
}

// Audio parameters with FFmpeg's default layout for the channel count: 1 is mono, 2 stereo and 6
// is 5.1. The fixed 128 kbit/s feeds the block size and byte rate expected in
// Mp3AndMpegAudioExtras.
ParPtr audio(AVCodecID id, int rate, int channels, uint32_t tag = 0) {
    auto par = newPar();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->codec_tag = tag;
    par->sample_rate = rate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->bit_rate = 128000;
    return par;
}

// Describes the stream around the codec. The default of 25 frames per second gives the 400000
// units of 100 ns that many tests expect; fields not set here keep their defaults.
StreamDescription in(ContainerFamily family, AVRational fps = {25, 1}) {
    StreamDescription d;
    d.family = family;
    d.averageFrameRate = fps;
    return d;
}

// avcC of a 4:2:0 High profile stream with one SPS and one PPS, 4-byte NAL lengths.
const std::vector<uint8_t> kAvcC = {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67,
                                    0x64, 0x00, 0x1F, 0x01, 0x00, 0x02, 0x68, 0xEE};

// One codec in one container with the subtype and format block it must map to. The same codec ID
// can appear with several tags, as MPEG-4 does, and each tag must lead to its own subtype.
struct VideoCase {
    const char* name;
    AVCodecID id;
    uint32_t tag;
    ContainerFamily family;
    Guid subtype;
    Guid formatType;
};

class VideoRoundTrip : public testing::TestWithParam<VideoCase> {};

// Maps parameters to a media type and back. The second half reads only the media type, so whatever
// matches the start must have travelled inside it.
TEST_P(VideoRoundTrip, MapsAndMapsBack) {
    const auto& c = GetParam();
    auto par = video(c.id, 320, 240, c.tag);
    auto mapped = mediaTypeForCodec(*par, in(c.family));
    ASSERT_TRUE(mapped) << c.name;
    EXPECT_EQ(mapped->type.majorType, MEDIATYPE_Video);
    EXPECT_EQ(mapped->type.subType, c.subtype) << c.name << " " << mapped->type.subType.toString();
    EXPECT_EQ(mapped->type.formatType, c.formatType) << c.name;
    // Reads the common facts from whichever video format block the type has, so the checks below
    // serve VideoInfo, MPEGVideo and MPEG2Video rows alike.
    auto facts = readVideoFacts(mapped->type);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->bmi.width, 320);
    EXPECT_EQ(facts->bmi.height, 240);
    // 10,000,000 units per second / 25 frames = 400000.
    EXPECT_EQ(facts->avgTimePerFrame, 400000);
    EXPECT_EQ(facts->bitRate, 800000u);

    auto back = newPar();
    MediaTypeTiming timing;
    // The timing goes into a separate structure next to the codec parameters.
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get(), &timing), S_OK) << c.name;
    EXPECT_EQ(back->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(back->codec_id, c.id) << c.name;
    EXPECT_EQ(back->width, 320);
    EXPECT_EQ(back->height, 240);
    EXPECT_EQ(timing.frameDuration, 400000);
    // av_cmp_q compares values, not numerators, so 50/2 would equal 25/1 as well.
    EXPECT_EQ(av_cmp_q(timing.frameRate, AVRational{25, 1}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoRoundTrip,
    testing::Values(VideoCase{"xvid", AV_CODEC_ID_MPEG4, makeFourCc("XVID"), ContainerFamily::Avi,
                              MEDIASUBTYPE_XVID, FORMAT_VideoInfo},
                    VideoCase{"divx lower", AV_CODEC_ID_MPEG4, makeFourCc("divx"),
                              ContainerFamily::Avi, MEDIASUBTYPE_DIVX, FORMAT_VideoInfo},
                    VideoCase{"dx50", AV_CODEC_ID_MPEG4, makeFourCc("DX50"), ContainerFamily::Avi,
                              MEDIASUBTYPE_DX50, FORMAT_VideoInfo},
                    VideoCase{"fmp4", AV_CODEC_ID_MPEG4, makeFourCc("FMP4"), ContainerFamily::Avi,
                              MEDIASUBTYPE_FMP4, FORMAT_VideoInfo},
                    VideoCase{"mp4v in mp4", AV_CODEC_ID_MPEG4, makeFourCc("mp4v"),
                              ContainerFamily::Mp4, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo},
                    VideoCase{"mjpeg", AV_CODEC_ID_MJPEG, makeFourCc("MJPG"), ContainerFamily::Avi,
                              MEDIASUBTYPE_MJPG, FORMAT_VideoInfo},
                    VideoCase{"dv", AV_CODEC_ID_DVVIDEO, 0, ContainerFamily::Dv, MEDIASUBTYPE_dvsd,
                              FORMAT_VideoInfo},
                    VideoCase{"h264 annex b", AV_CODEC_ID_H264, 0, ContainerFamily::MpegTransport,
                              MEDIASUBTYPE_H264, FORMAT_VideoInfo},
                    VideoCase{"mpeg1", AV_CODEC_ID_MPEG1VIDEO, 0, ContainerFamily::MpegProgram,
                              MEDIASUBTYPE_MPEG1Video, FORMAT_MPEGVideo},
                    VideoCase{"mpeg2", AV_CODEC_ID_MPEG2VIDEO, 0, ContainerFamily::MpegProgram,
                              MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video},
                    VideoCase{"vp8", AV_CODEC_ID_VP8, 0, ContainerFamily::Matroska,
                              MEDIASUBTYPE_VP80, FORMAT_VideoInfo},
                    VideoCase{"theora", AV_CODEC_ID_THEORA, 0, ContainerFamily::Ogg,
                              MEDIASUBTYPE_THEORA, FORMAT_VideoInfo},
                    VideoCase{"wmv1", AV_CODEC_ID_WMV1, 0, ContainerFamily::Asf, MEDIASUBTYPE_WMV1,
                              FORMAT_VideoInfo},
                    VideoCase{"wmv2", AV_CODEC_ID_WMV2, 0, ContainerFamily::Asf, MEDIASUBTYPE_WMV2,
                              FORMAT_VideoInfo},
                    VideoCase{"wmv3", AV_CODEC_ID_WMV3, 0, ContainerFamily::Asf, MEDIASUBTYPE_WMV3,
                              FORMAT_VideoInfo},
                    VideoCase{"msmpeg4v3", AV_CODEC_ID_MSMPEG4V3, makeFourCc("DIV3"),
                              ContainerFamily::Asf, MEDIASUBTYPE_MP43, FORMAT_VideoInfo},
                    VideoCase{"flv1", AV_CODEC_ID_FLV1, 0, ContainerFamily::Flv, MEDIASUBTYPE_FLV1,
                              FORMAT_VideoInfo},
                    VideoCase{"huffyuv", AV_CODEC_ID_HUFFYUV, 0, ContainerFamily::Avi,
                              MEDIASUBTYPE_HFYU, FORMAT_VideoInfo},
                    VideoCase{"ffv1", AV_CODEC_ID_FFV1, 0, ContainerFamily::Matroska,
                              MEDIASUBTYPE_FFV1, FORMAT_VideoInfo},
                    VideoCase{"riff fallback", AV_CODEC_ID_INDEO5, 0, ContainerFamily::Avi,
                              Guid::fromFourCc(makeFourCc("IV50")), FORMAT_VideoInfo}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "mp4v in mp4" becomes
        // mp4v_in_mp4. Two rows whose names differ only in punctuation would collide. The cast to
        // uint8_t is needed because isalnum is undefined for negative values.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(uint8_t(ch)))
                ch = '_';
        return n;
    });

TEST(MediaTypeMapping, H264WithAvcCBecomesAvc1InMpeg2VideoInfo) {
    // These three containers keep H.264 with length-prefixed NAL units and an avcC record, unlike
    // the transport stream row above, which has no extra data and maps to H264.
    for (auto family : {ContainerFamily::Mp4, ContainerFamily::Matroska, ContainerFamily::Flv}) {
        auto par = video(AV_CODEC_ID_H264, 1280, 720);
        par->profile = 100;
        par->level = 31;
        setExtra(par.get(), kAvcC);
        auto mapped = mediaTypeForCodec(*par, in(family, {30000, 1001}));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_AVC1);
        EXPECT_EQ(mapped->type.formatType, FORMAT_MPEG2Video);
        auto info = Mpeg2VideoInfo::read(mapped->type.format);
        ASSERT_TRUE(info);
        // The avcC record travels whole in the sequence header field, not cut down to its
        // parameter sets.
        EXPECT_EQ(info->sequenceHeader, kAvcC);
        EXPECT_EQ(info->flags, 3u);  // four-byte NAL lengths
        EXPECT_EQ(info->profile, 100u);
        EXPECT_EQ(info->level, 31u);
        // 10,000,000 * 1001 / 30000 = 333666.67, rounded to 333667.
        EXPECT_EQ(info->hdr.avgTimePerFrame, 333667);
        // No sample aspect is set, so the pixels count as square and 1280:720 reduces to 16:9.
        EXPECT_EQ(info->hdr.pictAspectRatioX, 16u);
        EXPECT_EQ(info->hdr.pictAspectRatioY, 9u);
        EXPECT_TRUE(mapped->type.temporalCompression);

        auto back = newPar();
        MediaTypeTiming timing;
        ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get(), &timing), S_OK);
        EXPECT_EQ(back->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(extraOf(*back), kAvcC);
        // The rounded duration of 333667 comes back as exactly 30000/1001, not as 10000000/333667.
        EXPECT_EQ(av_cmp_q(timing.frameRate, AVRational{30000, 1001}), 0);
    }
}

TEST(MediaTypeMapping, Avc1WithLengthPrefixedParameterSetsBuildsAvcC) {
    Mpeg2VideoInfo info;
    info.hdr.bmi.width = 640;
    info.hdr.bmi.height = 480;
    info.flags = 3;
    // Here each parameter set has its own two-byte length in front and there is no avcC around
    // them: a length of 4, four bytes, a length of 2, two bytes. The mapping has to build the
    // record from them, and the result must equal kAvcC byte for byte.
    info.sequenceHeader = {0x00, 0x04, 0x67, 0x64, 0x00, 0x1F, 0x00, 0x02, 0x68, 0xEE};
    MediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
    mt.format = info.toBytes();
    auto par = newPar();
    ASSERT_EQ(codecParametersForMediaType(mt, par.get()), S_OK);
    EXPECT_EQ(par->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(extraOf(*par), kAvcC);

    // The length announces nine bytes but only one follows. Such a block is refused as a whole
    // rather than cut to what is there.
    info.sequenceHeader = {0x00, 0x09, 0x67};  // length runs past the end
    mt.format = info.toBytes();
    EXPECT_EQ(codecParametersForMediaType(mt, par.get()), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(MediaTypeMapping, AnamorphicAndInterlacedVideoUseVideoInfoHeader2) {
    auto par = video(AV_CODEC_ID_MPEG4, 720, 576, makeFourCc("XVID"));
    // Wide PAL pixels: 720 * 64 : 576 * 45 = 46080 : 25920, which reduces to 16:9.
    par->sample_aspect_ratio = {64, 45};
    auto mapped = mediaTypeForCodec(*par, in(ContainerFamily::Avi));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->type.formatType, FORMAT_VideoInfo2);
    auto vih2 = VideoInfoHeader2::read(mapped->type.format);
    ASSERT_TRUE(vih2);
    EXPECT_EQ(vih2->pictAspectRatioX, 16u);
    EXPECT_EQ(vih2->pictAspectRatioY, 9u);
    // The aspect ratio alone calls for the larger block; the picture is still progressive.
    EXPECT_EQ(vih2->interlaceFlags, 0u);
    auto back = newPar();
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    // The way back reverses the sum: 16 * 576 : 9 * 720 = 9216 : 6480, which reduces to 64:45
    // again.
    EXPECT_EQ(av_cmp_q(back->sample_aspect_ratio, AVRational{64, 45}), 0);

    // The stream's own sample aspect wins over the codec's.
    StreamDescription d = in(ContainerFamily::Avi);
    // The codec parameters still say 64:45. The stream's 1:1 overrides them, the pixels are
    // square, and the plain VIDEOINFOHEADER is enough.
    d.sampleAspect = {1, 1};
    auto square = mediaTypeForCodec(*par, d);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->type.formatType, FORMAT_VideoInfo);

    auto tff = video(AV_CODEC_ID_MJPEG, 720, 576);
    // Top field first, with square pixels: here interlacing alone must lead to the larger block,
    // and the aspect is simply 720:576 reduced to 5:4.
    tff->field_order = AV_FIELD_TT;
    mapped = mediaTypeForCodec(*tff, in(ContainerFamily::Avi));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->type.formatType, FORMAT_VideoInfo2);
    vih2 = VideoInfoHeader2::read(mapped->type.format);
    ASSERT_TRUE(vih2);
    EXPECT_TRUE(vih2->interlaceFlags & AMINTERLACE_IsInterlaced);
    EXPECT_TRUE(vih2->interlaceFlags & AMINTERLACE_Field1First);
    EXPECT_EQ(vih2->pictAspectRatioX, 5u);
    EXPECT_EQ(vih2->pictAspectRatioY, 4u);
    // The parameters are reused from the progressive case above, so the call itself must set the
    // field order.
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    EXPECT_EQ(back->field_order, AV_FIELD_TT);

    // Bottom field first is told by a missing Field1First flag next to IsInterlaced; there is no
    // flag of its own for it.
    tff->field_order = AV_FIELD_BB;
    mapped = mediaTypeForCodec(*tff, in(ContainerFamily::Avi));
    vih2 = VideoInfoHeader2::read(mapped->type.format);
    EXPECT_TRUE(vih2->interlaceFlags & AMINTERLACE_IsInterlaced);
    EXPECT_FALSE(vih2->interlaceFlags & AMINTERLACE_Field1First);
}

TEST(MediaTypeMapping, StandardDefinitionDvIsInterlacedBottomFieldFirst) {
    // The field order is left unknown, so the mapping must supply it for this picture size. The
    // "dv" row above uses 320x240, which is no standard definition size, and gets a plain
    // VideoInfo.
    auto dv = video(AV_CODEC_ID_DVVIDEO, 720, 480);
    auto mapped = mediaTypeForCodec(*dv, in(ContainerFamily::Dv));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->type.formatType, FORMAT_VideoInfo2);
    auto facts = readVideoFacts(mapped->type);
    EXPECT_TRUE(facts->interlaceFlags & AMINTERLACE_IsInterlaced);
    EXPECT_FALSE(facts->interlaceFlags & AMINTERLACE_Field1First);
    // An explicit field order replaces the assumption made for DV.
    dv->field_order = AV_FIELD_PROGRESSIVE;  // the stream's own word wins
    mapped = mediaTypeForCodec(*dv, in(ContainerFamily::Dv));
    EXPECT_EQ(mapped->type.formatType, FORMAT_VideoInfo);
}

TEST(MediaTypeMapping, FrameDurationFallsBackToRealFrameRate) {
    auto par = video(AV_CODEC_ID_MJPEG, 64, 48);
    // An average rate of 0/1 means unknown. The duration then comes from the real frame rate:
    // 10,000,000 / 50 = 200000.
    StreamDescription d = in(ContainerFamily::Avi, {0, 1});
    d.realFrameRate = {50, 1};
    auto mapped = mediaTypeForCodec(*par, d);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(readVideoFacts(mapped->type)->avgTimePerFrame, 200000);
}

TEST(MediaTypeMapping, ExtradataTravelsAfterTheBitmapHeader) {
    auto par = video(AV_CODEC_ID_MPEG4, 320, 240, makeFourCc("XVID"));
    std::vector<uint8_t> vol = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5};
    setExtra(par.get(), vol);
    auto mapped = mediaTypeForCodec(*par, in(ContainerFamily::Avi));
    auto vih = VideoInfoHeader::read(mapped->type.format);
    ASSERT_TRUE(vih);
    // The extra data is carried unchanged behind the bitmap header inside the format block, and
    // the way back finds it there.
    EXPECT_EQ(vih->trailing, vol);
    EXPECT_EQ(vih->bmi.compression, makeFourCc("XVID"));
    auto back = newPar();
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    EXPECT_EQ(extraOf(*back), vol);
    // The tag returns through the header's compression field, so a decoder can still tell XVID
    // from other MPEG-4 tags.
    EXPECT_EQ(back->codec_tag, makeFourCc("XVID"));
}

TEST(MediaTypeMapping, RawVideoAndProgramPictures) {
    // Width 33 is chosen for the padding: 33 * 3 = 99 bytes are rounded up to 100 per row, so ten
    // rows make a sample of 1000 bytes, not 990.
    auto par = video(AV_CODEC_ID_RAWVIDEO, 33, 10);
    par->format = AV_PIX_FMT_BGR24;
    auto mapped = mediaTypeForCodec(*par, in(ContainerFamily::Avi));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(mapped->type.fixedSizeSamples);
    EXPECT_EQ(mapped->type.sampleSize, dibImageBytes(33, 10, 24));

    // What the program's filters produce maps to raw video decoders and muxers accept.
    struct Out {
        Guid subtype;
        uint16_t bits;
        // Zero means plain uncompressed RGB; the YUV formats put their four-character code here.
        uint32_t compression;
        AVPixelFormat pixFmt;
    };
    for (auto o : {Out{MEDIASUBTYPE_RGB24, 24, 0, AV_PIX_FMT_BGR24},
                   Out{MEDIASUBTYPE_RGB32, 32, 0, AV_PIX_FMT_BGRA},
                   Out{MEDIASUBTYPE_YV12, 12, makeFourCc("YV12"), AV_PIX_FMT_YUV420P},
                   Out{MEDIASUBTYPE_YUY2, 16, makeFourCc("YUY2"), AV_PIX_FMT_YUYV422}}) {
        // Unlike the other tests, this one starts from a media type rather than from codec
        // parameters and checks the way back alone.
        VideoInfoHeader vih;
        vih.bmi.width = 64;
        vih.bmi.height = 48;
        vih.bmi.bitCount = o.bits;
        vih.bmi.compression = o.compression;
        vih.avgTimePerFrame = 400000;
        auto back = newPar();
        ASSERT_EQ(codecParametersForMediaType(makeVideoInfoType(o.subtype, vih), back.get()), S_OK);
        EXPECT_EQ(back->codec_id, AV_CODEC_ID_RAWVIDEO);
        // RGB24 and RGB32 are stored blue first, hence BGR24 and BGRA on FFmpeg's side.
        EXPECT_EQ(back->format, o.pixFmt);
        EXPECT_EQ(back->height, 48);
    }
}

// Raw RGB rows are top-down except in an AVI file whose header says bottom-up (FFmpeg marks
// such a stream with a "BottomUp" tail of its extra data); bottom-up types map back with that
// mark, so that libavcodec's raw decoder turns them upright.
TEST(MediaTypeMapping, RawRgbRowOrder) {
    // The mark includes its terminating zero, so it is nine bytes long and is compared as such on
    // the way back.
    const std::vector<uint8_t> bottomUp = {'B', 'o', 't', 't', 'o', 'm', 'U', 'p', 0};
    struct Case {
        ContainerFamily family;
        bool marked;
        // The expected height in the bitmap header: positive for bottom-up rows, negative for
        // top-down ones. An AVI stream without the mark is top-down too, so it is the mark that
        // decides, not the container alone.
        int32_t height;
    } cases[] = {{ContainerFamily::Avi, true, 10},
                 {ContainerFamily::Avi, false, -10},
                 {ContainerFamily::Matroska, false, -10},
                 {ContainerFamily::Other, false, -10}};
    for (const Case& c : cases) {
        auto par = video(AV_CODEC_ID_RAWVIDEO, 32, 10);
        par->format = AV_PIX_FMT_BGR24;
        if (c.marked)
            setExtra(par.get(), bottomUp);
        auto mapped = mediaTypeForCodec(*par, in(c.family));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(readVideoFacts(mapped->type)->bmi.height, c.height) << int(c.family);
        auto back = newPar();
        ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
        // Only a positive height brings the mark back; a top-down type must give no extra data at
        // all.
        EXPECT_EQ(extraOf(*back), c.height > 0 ? bottomUp : std::vector<uint8_t>{});
    }
}

// Every codec has a type: one without a four-character code gets a subtype naming it, which
// maps back to it.
TEST(MediaTypeMapping, CodecsWithoutACodeGetASubtypeNamingThem) {
    for (AVCodecID id : {AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_RV20, AV_CODEC_ID_BINKVIDEO}) {
        auto par = video(id, 64, 48);
        auto mapped = mediaTypeForCodec(*par, in(ContainerFamily::Flv));
        ASSERT_TRUE(mapped) << avcodec_get_name(id);
        // codecOfSubtype recovers the codec from such a subtype alone, with both its ID and
        // FFmpeg's name for it, and returns nothing for other subtypes.
        std::optional<NamedCodec> named = codecOfSubtype(mapped->type.subType);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->codec, id);
        EXPECT_EQ(named->name, avcodec_get_name(id));
        auto back = newPar();
        ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
        EXPECT_EQ(back->codec_id, id);
    }
    // A codec with a subtype of its own is not reported as a naming one, so callers can tell the
    // two kinds apart.
    EXPECT_FALSE(codecOfSubtype(MEDIASUBTYPE_H264));
}

// A stream shown turned carries its rotation to the decoder in a VIDEOINFOHEADER2 (or the one
// inside an MPEG2VIDEOINFO).
TEST(MediaTypeMapping, DisplayRotationTravelsWithTheType) {
    // Zero is included to show that an unturned stream keeps the plain VIDEOINFOHEADER, which has
    // no place for a rotation.
    for (int degrees : {0, 90, 180, 270}) {
        StreamDescription d = in(ContainerFamily::Mp4);
        d.rotation = degrees;
        auto mpeg4 = mediaTypeForCodec(*video(AV_CODEC_ID_MPEG4, 320, 240), d);
        ASSERT_TRUE(mpeg4);
        EXPECT_EQ(mpeg4->type.formatType, degrees ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
        EXPECT_EQ(readVideoFacts(mpeg4->type)->rotation, uint32_t(degrees));
        auto h264 = video(AV_CODEC_ID_H264, 320, 240);
        // With avcC data the type uses MPEG2VIDEOINFO, whose inner header carries the rotation, so
        // the kind of block does not depend on the angle.
        setExtra(h264.get(), kAvcC);
        auto avc = mediaTypeForCodec(*h264, d);
        ASSERT_TRUE(avc);
        EXPECT_EQ(readVideoFacts(avc->type)->rotation, uint32_t(degrees));
        // The coded size stays: the decoder turns the pictures.
        EXPECT_EQ(readVideoFacts(avc->type)->bmi.width, 320);
    }
}

// One codec in one container. The tag is what the container says and may be 0; formatTag is what
// the WAVEFORMATEX must say. For "aac mp4" a tag of 0 becomes 0xFF, while "aac avi 1ff" keeps its
// 0x1FF and also gets a subtype of its own.
struct AudioCase {
    const char* name;
    AVCodecID id;
    uint32_t tag;
    ContainerFamily family;
    Guid subtype;
    uint16_t formatTag;
};

class AudioRoundTrip : public testing::TestWithParam<AudioCase> {};

// The audio counterpart of VideoRoundTrip, with one more question: which extra bytes belong to the
// codec and which only to the wave format.
TEST_P(AudioRoundTrip, MapsAndMapsBack) {
    const auto& c = GetParam();
    auto par = audio(c.id, 48000, 2, c.tag);
    std::vector<uint8_t> extra = {0x11, 0x90};
    // For these codecs the extra bytes are codec setup data and must pass both ways unchanged.
    bool carriesExtra = c.id == AV_CODEC_ID_AAC || c.id == AV_CODEC_ID_WMAV2 ||
                        c.id == AV_CODEC_ID_VORBIS || c.id == AV_CODEC_ID_FLAC;
    if (carriesExtra)
        setExtra(par.get(), extra);
    auto mapped = mediaTypeForCodec(*par, in(c.family));
    ASSERT_TRUE(mapped) << c.name;
    EXPECT_EQ(mapped->type.majorType, MEDIATYPE_Audio);
    EXPECT_EQ(mapped->type.subType, c.subtype) << c.name;
    EXPECT_EQ(mapped->type.formatType, FORMAT_WaveFormatEx);
    auto wfx = WaveFormatEx::read(mapped->type.format);
    ASSERT_TRUE(wfx);
    EXPECT_EQ(wfx->formatTag, c.formatTag) << c.name;
    EXPECT_EQ(wfx->channels, 2);
    EXPECT_EQ(wfx->samplesPerSec, 48000u);
    if (carriesExtra) {
        EXPECT_EQ(wfx->extra, extra) << c.name;
    }

    auto back = newPar();
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK) << c.name;
    EXPECT_EQ(back->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(back->codec_id, c.id) << c.name;
    EXPECT_EQ(back->sample_rate, 48000);
    EXPECT_EQ(back->ch_layout.nb_channels, 2);
    if (carriesExtra) {
        EXPECT_EQ(extraOf(*back), extra) << c.name;
    } else {
        // The format block may have extra bytes of its own here, such as the 12 that MP3 gets.
        // They must not come back as codec extra data, which a decoder would misread.
        EXPECT_EQ(back->extradata_size, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AudioRoundTrip,
    testing::Values(
        AudioCase{"mp3", AV_CODEC_ID_MP3, 0x55, ContainerFamily::Avi, MEDIASUBTYPE_MP3, 0x55},
        AudioCase{"mp2", AV_CODEC_ID_MP2, 0, ContainerFamily::MpegTransport,
                  MEDIASUBTYPE_MPEG_AUDIO, 0x50},
        AudioCase{"mp1", AV_CODEC_ID_MP1, 0, ContainerFamily::MpegProgram, MEDIASUBTYPE_MPEG_AUDIO,
                  0x50},
        AudioCase{"ac3 avi", AV_CODEC_ID_AC3, 0x2000, ContainerFamily::Avi, MEDIASUBTYPE_WAVE_AC3,
                  0x2000},
        AudioCase{"ac3 mkv", AV_CODEC_ID_AC3, 0, ContainerFamily::Matroska, MEDIASUBTYPE_DOLBY_AC3,
                  0x2000},
        AudioCase{"ac3 ps", AV_CODEC_ID_AC3, 0, ContainerFamily::MpegProgram,
                  MEDIASUBTYPE_DOLBY_AC3, 0x2000},
        AudioCase{"dts", AV_CODEC_ID_DTS, 0, ContainerFamily::Matroska, MEDIASUBTYPE_DTS, 0x2001},
        AudioCase{"aac mp4", AV_CODEC_ID_AAC, 0, ContainerFamily::Mp4, MEDIASUBTYPE_MP4A, 0xFF},
        AudioCase{"aac avi ff", AV_CODEC_ID_AAC, 0xFF, ContainerFamily::Avi, MEDIASUBTYPE_AAC_FF,
                  0xFF},
        AudioCase{"aac avi 1ff", AV_CODEC_ID_AAC, 0x1FF, ContainerFamily::Avi, MEDIASUBTYPE_AAC_1FF,
                  0x1FF},
        AudioCase{"aac avi 278", AV_CODEC_ID_AAC, 0x278, ContainerFamily::Avi, MEDIASUBTYPE_AAC_278,
                  0x278},
        AudioCase{"aac avi a106", AV_CODEC_ID_AAC, 0xA106, ContainerFamily::Avi,
                  MEDIASUBTYPE_AAC_A106, 0xA106},
        AudioCase{"wma2", AV_CODEC_ID_WMAV2, 0x161, ContainerFamily::Asf, MEDIASUBTYPE_WMA2, 0x161},
        AudioCase{"vorbis", AV_CODEC_ID_VORBIS, 0, ContainerFamily::Ogg, MEDIASUBTYPE_VORBIS,
                  0x566F},
        AudioCase{"opus", AV_CODEC_ID_OPUS, 0, ContainerFamily::Matroska, MEDIASUBTYPE_OPUS,
                  0x704F},
        AudioCase{"flac", AV_CODEC_ID_FLAC, 0, ContainerFamily::Matroska, MEDIASUBTYPE_FLAC,
                  0xF1AC},
        AudioCase{"pcm16", AV_CODEC_ID_PCM_S16LE, 1, ContainerFamily::Avi, MEDIASUBTYPE_PCM, 1},
        AudioCase{"pcm8", AV_CODEC_ID_PCM_U8, 1, ContainerFamily::Avi, MEDIASUBTYPE_PCM, 1},
        AudioCase{"pcm24", AV_CODEC_ID_PCM_S24LE, 1, ContainerFamily::Matroska, MEDIASUBTYPE_PCM,
                  1},
        AudioCase{"float", AV_CODEC_ID_PCM_F32LE, 3, ContainerFamily::Matroska,
                  MEDIASUBTYPE_IEEE_FLOAT, 3},
        AudioCase{"adpcm ms", AV_CODEC_ID_ADPCM_MS, 2, ContainerFamily::Avi, Guid::fromFourCc(2),
                  2}),
    [](const auto& info) {
        // The same replacement as for the video rows: "aac avi ff" becomes aac_avi_ff.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(uint8_t(ch)))
                ch = '_';
        return n;
    });

TEST(MediaTypeMapping, PcmLayoutAndConversions) {
    // The smallest case: one channel of one byte, so a block is 1 byte and a second is 8000 bytes.
    auto mono8 = audio(AV_CODEC_ID_PCM_U8, 8000, 1);
    auto mapped = mediaTypeForCodec(*mono8, in(ContainerFamily::Avi));
    auto wfx = WaveFormatEx::read(mapped->type.format);
    EXPECT_EQ(wfx->bitsPerSample, 8);
    EXPECT_EQ(wfx->blockAlign, 1);
    EXPECT_EQ(wfx->avgBytesPerSec, 8000u);
    EXPECT_EQ(mapped->type.sampleSize, 1u);
    EXPECT_EQ(mapped->conversion, PacketConversion::None);

    // Six channels go beyond what a plain WAVEFORMATEX can describe, so the extensible form is
    // used while the subtype stays PCM.
    auto surround = audio(AV_CODEC_ID_PCM_S16LE, 48000, 6);
    mapped = mediaTypeForCodec(*surround, in(ContainerFamily::Matroska));
    wfx = WaveFormatEx::read(mapped->type.format);
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_PCM);
    EXPECT_EQ(wfx->formatTag, WAVE_FORMAT_EXTENSIBLE);
    // The extension holds 2 bytes of valid bits, 4 of speaker mask and 16 of subformat GUID, 22 in
    // all; the reads below follow these offsets.
    ASSERT_EQ(wfx->extra.size(), 22u);
    EXPECT_EQ(loadLe16(wfx->extra.data()), 16);
    // The mask 0x3F has six bits set, one for each channel.
    EXPECT_EQ(loadLe32(wfx->extra.data() + 2), 0x3Fu);  // 5.1
    EXPECT_EQ(Guid::fromBytes(wfx->extra.data() + 6), MEDIASUBTYPE_PCM);
    // 6 channels * 2 bytes = 12 bytes per block.
    EXPECT_EQ(wfx->blockAlign, 12);
    auto back = newPar();
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    EXPECT_EQ(back->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(back->ch_layout.nb_channels, 6);
    EXPECT_EQ(back->format, AV_SAMPLE_FMT_S16);

    // PCM in a wave format is little-endian. Big-endian samples get the same subtype, and the
    // conversion tells the caller to swap each packet's bytes before delivery.
    auto be = audio(AV_CODEC_ID_PCM_S16BE, 44100, 2);
    mapped = mediaTypeForCodec(*be, in(ContainerFamily::Mp4));
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mapped->conversion, PacketConversion::SwapBytes16);
    uint8_t samples[] = {0x12, 0x34, 0x56, 0x78};
    // Each pair is swapped in place: 12 34 56 78 becomes 34 12 78 56, and the length stays 4.
    EXPECT_EQ(convertPacketInPlace(mapped->conversion, samples, 4), 4u);
    EXPECT_EQ(samples[0], 0x34);
    EXPECT_EQ(samples[3], 0x56);

    // Eight-bit wave samples are unsigned with their middle at 0x80, so signed samples must be
    // shifted: silence, 0 in the signed form, becomes 0x80.
    auto s8 = audio(AV_CODEC_ID_PCM_S8, 8000, 1);
    mapped = mediaTypeForCodec(*s8, in(ContainerFamily::Mp4));
    EXPECT_EQ(mapped->conversion, PacketConversion::SignedToUnsigned8);
    uint8_t silence[] = {0x00};
    convertPacketInPlace(mapped->conversion, silence, 1);
    EXPECT_EQ(silence[0], 0x80);
}

TEST(MediaTypeMapping, Mp3AndMpegAudioExtras) {
    auto mp3 = audio(AV_CODEC_ID_MP3, 44100, 2);
    auto mapped = mediaTypeForCodec(*mp3, in(ContainerFamily::Matroska));
    auto wfx = WaveFormatEx::read(mapped->type.format);
    // The 12 bytes are the part of MPEGLAYER3WAVEFORMAT that follows the WAVEFORMATEX.
    ASSERT_EQ(wfx->extra.size(), 12u);
    EXPECT_EQ(loadLe16(wfx->extra.data()), 1);        // MPEGLAYER3_ID_MPEG
    // 144 * 128000 / 44100 = 417.96, cut down to 417, not rounded up.
    EXPECT_EQ(loadLe16(wfx->extra.data() + 6), 417);  // block size at 128 kbps, 44.1 kHz
    // 128000 bits per second / 8 = 16000 bytes.
    EXPECT_EQ(wfx->avgBytesPerSec, 16000u);

    auto mp2 = audio(AV_CODEC_ID_MP2, 48000, 1);
    mapped = mediaTypeForCodec(*mp2, in(ContainerFamily::MpegTransport));
    wfx = WaveFormatEx::read(mapped->type.format);
    // The 22 bytes are the part of MPEG1WAVEFORMAT after the WAVEFORMATEX; it starts with the
    // layer, followed by the bit rate in bits per second.
    ASSERT_EQ(wfx->extra.size(), 22u);
    EXPECT_EQ(loadLe16(wfx->extra.data()), 2);  // layer 2
    EXPECT_EQ(loadLe32(wfx->extra.data() + 2), 128000u);

    // The other names of AC-3, DTS and MPEG audio map back too.
    WaveFormatEx w;
    // The format tag stays AC-3 for all the pairs below, even for DTS and MPEG audio, so the
    // subtype must decide the codec. There are no extra bytes naming a layer either, and MPEG
    // audio then comes back as MP2.
    w.formatTag = WAVE_FORMAT_AC3;
    w.channels = 2;
    w.samplesPerSec = 48000;
    for (auto [sub, id] : {std::pair{MEDIASUBTYPE_DOLBY_AC3, AV_CODEC_ID_AC3},
                           std::pair{MEDIASUBTYPE_WAVE_AC3, AV_CODEC_ID_AC3},
                           std::pair{MEDIASUBTYPE_WAVE_DTS, AV_CODEC_ID_DTS},
                           std::pair{MEDIASUBTYPE_MPEG2_AUDIO, AV_CODEC_ID_MP2},
                           std::pair{MEDIASUBTYPE_MPEG1Audio, AV_CODEC_ID_MP2}}) {
        auto back = newPar();
        ASSERT_EQ(codecParametersForMediaType(makeWaveFormatType(sub, w), back.get()), S_OK);
        EXPECT_EQ(back->codec_id, id) << sub.toString();
    }
}

TEST(MediaTypeMapping, SubtitleTracks) {
    auto srt = newPar();
    srt->codec_type = AVMEDIA_TYPE_SUBTITLE;
    srt->codec_id = AV_CODEC_ID_SUBRIP;
    StreamDescription d = in(ContainerFamily::Matroska);
    d.language = "ger";
    // The title arrives as UTF-8, where the last letter takes the two bytes C3 BC; the track name
    // must hold it as the single UTF-16 unit 00FC.
    d.title = "Deutsch \xC3\xBC";
    auto mapped = mediaTypeForCodec(*srt, d);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->type.majorType, MEDIATYPE_Subtitle);
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_UTF8);
    EXPECT_EQ(mapped->type.formatType, FORMAT_SubtitleInfo);
    auto info = SubtitleInfo::read(mapped->type.format);
    ASSERT_TRUE(info);
    // The language field is read as exactly three characters, without relying on a terminator.
    EXPECT_EQ(std::string(info->isoLang, 3), "ger");
    EXPECT_EQ(info->trackName, u"Deutsch \u00FC");
    auto back = newPar();
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    EXPECT_EQ(back->codec_id, AV_CODEC_ID_SUBRIP);

    auto ass = newPar();
    ass->codec_type = AVMEDIA_TYPE_SUBTITLE;
    ass->codec_id = AV_CODEC_ID_ASS;
    std::string header = "[Script Info]\n[V4+ Styles]\n";
    // For ASS the script header is the codec's extra data. It has to survive both ways, because
    // the styles it defines are needed to draw the lines.
    setExtra(ass.get(), std::vector<uint8_t>(header.begin(), header.end()));
    mapped = mediaTypeForCodec(*ass, d);
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_ASS);
    // The parameters still hold the SubRip result from above, so the call must replace both the
    // codec ID and the extra data.
    ASSERT_EQ(codecParametersForMediaType(mapped->type, back.get()), S_OK);
    EXPECT_EQ(back->codec_id, AV_CODEC_ID_ASS);
    EXPECT_EQ(std::string(back->extradata, back->extradata + back->extradata_size), header);

    auto vob = newPar();
    vob->codec_type = AVMEDIA_TYPE_SUBTITLE;
    vob->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
    mapped = mediaTypeForCodec(*vob, d);
    EXPECT_EQ(mapped->type.subType, MEDIASUBTYPE_VOBSUB);

    auto tx3g = newPar();
    tx3g->codec_type = AVMEDIA_TYPE_SUBTITLE;
    tx3g->codec_id = AV_CODEC_ID_MOV_TEXT;
    mapped = mediaTypeForCodec(*tx3g, in(ContainerFamily::Mp4));
    // Timed text in MP4 becomes plain text, not a subtitle track, and its packets need the
    // conversion below.
    EXPECT_EQ(mapped->type.majorType, MEDIATYPE_Text);
    // The packet starts with a two-byte text length, here 2, then the text and four further bytes.
    // The conversion moves the text to the front and returns its length, so both the prefix and
    // what follows the text are gone.
    uint8_t packet[] = {0x00, 0x02, 'h', 'i', 0x00, 0x00, 0x00, 0x0C};
    EXPECT_EQ(convertPacketInPlace(mapped->conversion, packet, sizeof packet), 2u);
    EXPECT_EQ(packet[0], 'h');

    auto pgs = newPar();
    pgs->codec_type = AVMEDIA_TYPE_SUBTITLE;
    pgs->codec_id = AV_CODEC_ID_HDMV_PGS_SUBTITLE;
    // A subtitle codec without a matching type gives an empty result, so the caller has to check
    // before using it.
    EXPECT_FALSE(mediaTypeForCodec(*pgs, d));
}

TEST(MediaTypeMapping, RefusesWhatItCannotRead) {
    auto par = newPar();
    // A null destination is a caller's mistake and gets a code different from that of an
    // unreadable type.
    EXPECT_EQ(codecParametersForMediaType(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_XVID), nullptr),
              E_POINTER);
    // No format block, a truncated block, an unknown subtype, a foreign major type.
    EXPECT_EQ(codecParametersForMediaType(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_XVID), par.get()),
              VFW_E_TYPE_NOT_ACCEPTED);
    MediaType shortBlock(MEDIATYPE_Video, MEDIASUBTYPE_XVID, FORMAT_VideoInfo);
    // A VIDEOINFOHEADER takes 88 bytes, so 60 end inside the bitmap header; the block must be
    // refused, not read past its end.
    shortBlock.format.resize(60);
    EXPECT_EQ(codecParametersForMediaType(shortBlock, par.get()), VFW_E_TYPE_NOT_ACCEPTED);
    // A complete and valid header, so that the unknown four-character code is the only ground for
    // refusal.
    VideoInfoHeader vih;
    vih.bmi.width = 16;
    vih.bmi.height = 16;
    vih.bmi.compression = makeFourCc("ZZZZ");
    EXPECT_EQ(codecParametersForMediaType(
                  makeVideoInfoType(Guid::fromFourCc(makeFourCc("ZZZZ")), vih), par.get()),
              VFW_E_TYPE_NOT_ACCEPTED);
    // A byte stream of a whole file describes no codec, so there is nothing to map it to.
    EXPECT_EQ(codecParametersForMediaType(MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi), par.get()),
              VFW_E_TYPE_NOT_ACCEPTED);
    // Unknown codecs and data streams have no media type.
    auto data = newPar();
    data->codec_type = AVMEDIA_TYPE_DATA;
    EXPECT_FALSE(mediaTypeForCodec(*data, {}));
    // The codec is known, but a picture without a size cannot be described in a format block.
    auto sizeless = video(AV_CODEC_ID_MPEG4, 0, 0);
    EXPECT_FALSE(mediaTypeForCodec(*sizeless, {}));
}

TEST(MediaTypeMapping, ContainersTimesAndErrors) {
    EXPECT_EQ(containerFamilyFromFormatName("avi"), ContainerFamily::Avi);
    // FFmpeg gives some demuxers a list of names separated by commas; the complete list must be
    // recognised, not just a single name.
    EXPECT_EQ(containerFamilyFromFormatName("mov,mp4,m4a,3gp,3g2,mj2"), ContainerFamily::Mp4);
    EXPECT_EQ(containerFamilyFromFormatName("matroska,webm"), ContainerFamily::Matroska);
    EXPECT_EQ(containerFamilyFromFormatName("mpeg"), ContainerFamily::MpegProgram);
    EXPECT_EQ(containerFamilyFromFormatName("mpegts"), ContainerFamily::MpegTransport);
    EXPECT_EQ(containerFamilyFromFormatName("h264"), ContainerFamily::RawElementary);
    EXPECT_EQ(containerFamilyFromFormatName("wav"), ContainerFamily::Other);
    // Null and names without a family both give Other, which containerSubtype turns into the
    // generic container subtype.
    EXPECT_EQ(containerFamilyFromFormatName(nullptr), ContainerFamily::Other);
    EXPECT_EQ(containerSubtype(ContainerFamily::Matroska), MEDIASUBTYPE_Matroska);
    EXPECT_EQ(containerSubtype(ContainerFamily::Other), MEDIASUBTYPE_GenericContainer);

    EXPECT_EQ(frameDurationFromRate({25, 1}), 400000);
    // 333666.67 is rounded to the nearest unit.
    EXPECT_EQ(frameDurationFromRate({30000, 1001}), 333667);
    // Zero stands for an unknown rate or duration in both directions, so neither function may
    // divide by it.
    EXPECT_EQ(frameDurationFromRate({0, 1}), 0);
    // 10,000,000 * 1001 / 24000 = 417083.33, stored as 417083. The way back must find the exact
    // film rate again, or the small rounding error would add up over a long stream.
    EXPECT_EQ(av_cmp_q(frameRateFromDuration(417083), AVRational{24000, 1001}), 0);
    EXPECT_EQ(av_cmp_q(frameRateFromDuration(400000), AVRational{25, 1}), 0);
    EXPECT_EQ(frameRateFromDuration(0).num, 0);

    EXPECT_EQ(hresultFromAverror(0), S_OK);
    // System errors become the matching Windows codes: 0x80070002 is "file not found" and
    // 0x80070005 is "access denied".
    EXPECT_EQ(hresultFromAverror(AVERROR(ENOENT)), makeHresult(0x80070002));
    EXPECT_EQ(hresultFromAverror(AVERROR(EACCES)), makeHresult(0x80070005));
    EXPECT_EQ(hresultFromAverror(AVERROR_INVALIDDATA), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(hresultFromAverror(AVERROR_EOF), VFW_E_FILE_TOO_SHORT);
    // An error without a counterpart of its own ends up as the general E_FAIL.
    EXPECT_EQ(hresultFromAverror(AVERROR_BUG), E_FAIL);
}

}  // namespace
}  // namespace tessaly
