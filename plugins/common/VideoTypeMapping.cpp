// Video half of the media type mapping (table in MediaTypeMapping.h).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/TypeMappingDetail.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace tessaly::mapping {

namespace {

// Both bits are set only along with AMINTERLACE_IsInterlaced, so a picture that is not interlaced
// keeps flags of 0, which videoMediaType relies on when it picks the format block.
constexpr uint32_t kInterlaceFieldPatBothRegular = 0x20;
constexpr uint32_t kInterlaceDisplayModeBobOrWeave = 0x40;

// MPEG2VIDEOINFO profile and level numbering.
constexpr uint32_t kMpeg2ProfileSimple = 1, kMpeg2ProfileMain = 2, kMpeg2ProfileSnr = 3,
                   kMpeg2ProfileSpatial = 4, kMpeg2ProfileHigh = 5;
constexpr uint32_t kMpeg2LevelLow = 1, kMpeg2LevelMain = 2, kMpeg2LevelHigh1440 = 3,
                   kMpeg2LevelHigh = 4;

// Read in both directions: shapeFor searches by id and codecForFourCc by code. The first match
// wins, so an id or a code (in either case) entered twice would hide the later entry.
struct FourCcCodec {
    AVCodecID id;
    uint32_t fourcc;
};
// Codecs with one four-character code of their own whatever the container calls them.
constexpr FourCcCodec kFixedCodes[] = {
    {AV_CODEC_ID_MJPEG, makeFourCc("MJPG")},     {AV_CODEC_ID_DVVIDEO, makeFourCc("dvsd")},
    {AV_CODEC_ID_VP8, makeFourCc("VP80")},       {AV_CODEC_ID_VP9, makeFourCc("VP90")},
    {AV_CODEC_ID_THEORA, makeFourCc("THEO")},    {AV_CODEC_ID_WMV1, makeFourCc("WMV1")},
    {AV_CODEC_ID_WMV2, makeFourCc("WMV2")},      {AV_CODEC_ID_WMV3, makeFourCc("WMV3")},
    {AV_CODEC_ID_VC1, makeFourCc("WVC1")},       {AV_CODEC_ID_MSMPEG4V3, makeFourCc("MP43")},
    {AV_CODEC_ID_MSMPEG4V2, makeFourCc("MP42")}, {AV_CODEC_ID_MSMPEG4V1, makeFourCc("MPG4")},
    {AV_CODEC_ID_FLV1, makeFourCc("FLV1")},      {AV_CODEC_ID_HUFFYUV, makeFourCc("HFYU")},
    {AV_CODEC_ID_FFVHUFF, makeFourCc("FFVH")},   {AV_CODEC_ID_FFV1, makeFourCc("FFV1")},
    {AV_CODEC_ID_HEVC, makeFourCc("HEVC")},      {AV_CODEC_ID_AV1, makeFourCc("AV01")},
    {AV_CODEC_ID_CINEPAK, makeFourCc("cvid")},   {AV_CODEC_ID_H263, makeFourCc("H263")},
};

// The four-character codes MPEG-4 ASP keeps from its stream's tag.
constexpr uint32_t kMpeg4Codes[] = {makeFourCc("XVID"), makeFourCc("DIVX"), makeFourCc("DX50"),
                                    makeFourCc("FMP4"), makeFourCc("MP4V")};

// The marker FFmpeg's raw video decoder reads at the end of its extra data for bottom-up rows.
constexpr uint8_t kBottomUp[] = {'B', 'o', 't', 't', 'o', 'm', 'U', 'p', 0};

// The terminating zero is part of the marker, so nine bytes are compared. The size test comes
// before the subtraction, which would otherwise point in front of a shorter buffer.
bool endsWithBottomUp(const AVCodecParameters& par) {
    return par.extradata && size_t(par.extradata_size) >= sizeof kBottomUp &&
           std::memcmp(par.extradata + par.extradata_size - sizeof kBottomUp, kBottomUp,
                       sizeof kBottomUp) == 0;
}

struct RgbFormat {
    AVPixelFormat pixFmt;
    Guid subtype;
    uint16_t bitCount;
};
// Order matters for RGB32, which stands here twice. Going from pixel format to subtype both BGRA
// and BGR0 are found; going back, videoCodecParameters stops at the first match and so reads RGB32
// as BGRA.
constexpr RgbFormat kRgbFormats[] = {
    {AV_PIX_FMT_BGR24, MEDIASUBTYPE_RGB24, 24},     {AV_PIX_FMT_BGRA, MEDIASUBTYPE_RGB32, 32},
    {AV_PIX_FMT_BGR0, MEDIASUBTYPE_RGB32, 32},      {AV_PIX_FMT_RGB555LE, MEDIASUBTYPE_RGB555, 16},
    {AV_PIX_FMT_RGB565LE, MEDIASUBTYPE_RGB565, 16},
};

struct YuvFormat {
    Guid subtype;
    AVPixelFormat pixFmt;
    uint16_t bitCount;
};
// Used only from subtype to pixel format; the other direction takes its code from libavcodec in
// shapeFor. YV12 and I420 share one pixel format and differ in the order of the chroma planes, so
// the codec tag has to be kept with the format to tell them apart.
constexpr YuvFormat kYuvFormats[] = {
    {MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12},
    {MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 12},
    {MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16},
    {MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12},
};

// AV_FIELD_UNKNOWN counts as not interlaced, the same as AV_FIELD_PROGRESSIVE.
bool isInterlaced(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

// In FFmpeg's names the first letter is the field coded first and the second the field displayed
// first. Only display order is expressed here: BT sets Field1First like TT, and TB leaves it clear
// like BB.
uint32_t interlaceFlags(AVFieldOrder order) {
    if (!isInterlaced(order))
        return 0;
    uint32_t flags =
        AMINTERLACE_IsInterlaced | kInterlaceFieldPatBothRegular | kInterlaceDisplayModeBobOrWeave;
    // Field 1 (the top field) shown first.
    if (order == AV_FIELD_TT || order == AV_FIELD_BT)
        flags |= AMINTERLACE_Field1First;
    return flags;
}

// Answers 0 for a profile without a counterpart, which includes FFmpeg's negative "unknown" value.
uint32_t mpeg2Profile(int ffProfile) {
    switch (ffProfile) {
        case FF_PROFILE_MPEG2_SIMPLE:
            return kMpeg2ProfileSimple;
        case FF_PROFILE_MPEG2_MAIN:
            return kMpeg2ProfileMain;
        case FF_PROFILE_MPEG2_SNR_SCALABLE:
            return kMpeg2ProfileSnr;
        case FF_PROFILE_MPEG2_SS:
            return kMpeg2ProfileSpatial;
        case FF_PROFILE_MPEG2_HIGH:
            return kMpeg2ProfileHigh;
        default:
            return 0;
    }
}
// FFmpeg passes on the level code of the MPEG-2 sequence header, where a smaller number is a
// higher level, while the format block counts upwards: 10 (low) becomes 1 and 4 (high) becomes 4.
// Other codes give 0.
uint32_t mpeg2Level(int ffLevel) {
    switch (ffLevel) {
        case 10:
            return kMpeg2LevelLow;
        case 8:
            return kMpeg2LevelMain;
        case 6:
            return kMpeg2LevelHigh1440;
        case 4:
            return kMpeg2LevelHigh;
        default:
            return 0;
    }
}

// What shapeFor finds out about a stream that has no MPEG format block: the subtype and the bitmap
// fields that go with it. A compression of 0 is left for RGB and for subtypes that name the codec
// without a four-character code.
struct VideoShape {
    Guid subtype;
    uint32_t compression = 0;
    uint16_t bitCount = 24;
    int32_t height = 0;  // signed: negative for a top-down RGB picture
    uint32_t sizeImage = 0;
    // Decides two things in videoMediaType: whether samples are announced with a fixed size, and
    // whether the extra data is left out of the format block.
    bool uncompressed = false;
};

// Tries the most specific rule first and returns at the first that fits: raw RGB, other raw
// layouts, MPEG-4 ASP, H.264, the fixed codes, then FFmpeg's tag tables. Empty when a raw layout
// has no code or the codec is unknown to libavcodec.
std::optional<VideoShape> shapeFor(const AVCodecParameters& par, const StreamDescription& stream) {
    VideoShape s;
    s.height = par.height;
    s.bitCount = par.bits_per_coded_sample > 0 ? uint16_t(par.bits_per_coded_sample) : 24;
    // For compressed video this is only an upper guess at the size of a frame, counted as a 24-bit
    // picture. The raw branches below replace it with the real size.
    s.sizeImage = dibImageBytes(par.width, par.height, 24);
    if (par.codec_id == AV_CODEC_ID_RAWVIDEO) {
        auto pixFmt = AVPixelFormat(par.format);
        for (const auto& rgb : kRgbFormats) {
            if (rgb.pixFmt != pixFmt)
                continue;
            s.subtype = rgb.subtype;
            s.bitCount = rgb.bitCount;
            s.uncompressed = true;
            // Rows are top-down, except in an AVI file whose header says bottom-up (FFmpeg's
            // reader then marks the stream with a "BottomUp" tail of its extra data).
            if (!(stream.family == ContainerFamily::Avi && endsWithBottomUp(par)))
                s.height = -par.height;
            // Computed from the positive height: the sign in s.height tells only the row order and
            // must not reach the size.
            s.sizeImage = dibImageBytes(par.width, par.height, rgb.bitCount);
            return s;
        }
        // The tag is 0 for a pixel format that raw video has no code for; without a code there is
        // no subtype to announce, so the stream is refused.
        unsigned tag = avcodec_pix_fmt_to_codec_tag(pixFmt);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixFmt);
        if (!tag || !desc)
            return std::nullopt;
        s.compression = tag;
        s.subtype = Guid::fromFourCc(tag);
        s.bitCount = uint16_t(av_get_bits_per_pixel(desc));
        // The planes are counted without row padding: 1920x1080 at 12 bits per pixel gives 1920 *
        // 1080 * 12 / 8 = 3110400 bytes. The 64-bit product keeps large pictures from overflowing
        // int before the division.
        s.sizeImage = uint32_t(int64_t(par.width) * par.height * s.bitCount / 8);
        s.uncompressed = true;
        return s;
    }
    if (par.codec_id == AV_CODEC_ID_MPEG4) {
        // A tag outside the list, or none, is announced as MP4V. The comparison ignores case, so a
        // stream tagged "xvid" gets the listed code XVID.
        uint32_t code = makeFourCc("MP4V");
        for (uint32_t known : kMpeg4Codes)
            if (upperFourCc(par.codec_tag) == known)
                code = known;
        s.compression = code;
        s.subtype = Guid::fromFourCc(code);
        return s;
    }
    // Reached only for H.264 whose extra data is no avcC record, such as a start-code stream;
    // videoMediaType has already returned the AVC1 type for the others.
    if (par.codec_id == AV_CODEC_ID_H264) {
        s.compression = makeFourCc("H264");
        s.subtype = MEDIASUBTYPE_H264;
        return s;
    }
    for (const auto& fixed : kFixedCodes) {
        if (fixed.id != par.codec_id)
            continue;
        s.compression = fixed.fourcc;
        s.subtype = Guid::fromFourCc(fixed.fourcc);
        return s;
    }
    // Any other codec with a RIFF code: the stream's own tag in AVI, FFmpeg's code elsewhere;
    // else its QuickTime code; else a subtype naming the codec itself.
    uint32_t code = 0;
    // Both lists end with a null pointer because the av_codec_get_* functions walk them until they
    // meet one.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag* const quickTime[] = {avformat_get_mov_video_tags(), nullptr};
    // An AVI tag is kept only if FFmpeg maps it back to the same codec. A tag that contradicts
    // codec_id would send the receiver to the wrong decoder, so the standard code replaces it.
    if (stream.family == ContainerFamily::Avi && par.codec_tag &&
        av_codec_get_id(tables, par.codec_tag) == par.codec_id)
        code = par.codec_tag;
    else
        code = av_codec_get_tag(tables, par.codec_id);
    if (!code)
        code = av_codec_get_tag(quickTime, par.codec_id);
    // No table has a code: the subtype is built from the codec id itself, and codecOfSubtype turns
    // it back in videoCodecParameters. An id without a descriptor cannot be named that way.
    if (!code) {
        if (par.codec_id == AV_CODEC_ID_NONE || !avcodec_descriptor_get(par.codec_id))
            return std::nullopt;
        s.subtype = ffmpegCodecSubtype(par.codec_id);
        return s;
    }
    s.compression = code;
    s.subtype = Guid::fromFourCc(code);
    return s;
}

BitmapInfoHeader bitmapFor(const AVCodecParameters& par, const VideoShape& s) {
    BitmapInfoHeader bmi;
    bmi.width = par.width;
    bmi.height = s.height;
    bmi.bitCount = s.bitCount;
    bmi.compression = s.compression;
    bmi.sizeImage = s.sizeImage;
    return bmi;
}

// The display aspect of the stream, reduced; the frame's own shape for square pixels.
void displayAspect(const AVCodecParameters& par, AVRational sar, uint32_t* x, uint32_t* y) {
    // An unknown aspect arrives with a zero term (FFmpeg uses 0/1) and would make the result 0 or
    // divide by 0, so it counts as square pixels.
    if (sar.num <= 0 || sar.den <= 0)
        sar = {1, 1};
    AVRational dar;
    // Example: 720x576 with sample aspect 16:15 gives 11520:8640, reduced to 4:3. The limit of 1
    // << 30 keeps both terms within the unsigned 32-bit fields.
    av_reduce(&dar.num, &dar.den, int64_t(par.width) * sar.num, int64_t(par.height) * sar.den,
              1 << 30);
    *x = uint32_t(dar.num);
    *y = uint32_t(dar.den);
}

// Compressed frames differ in length and may depend on one another, so no sample size is promised.
void finishCompressedType(MediaType& mt) {
    mt.fixedSizeSamples = false;
    mt.temporalCompression = true;
    mt.sampleSize = 0;
}

}  // namespace

// Collects the facts that hold for each kind of block in vih2, then chooses the block. H.264 with
// an avcC record, MPEG-2 and MPEG-1 have blocks with a sequence header of their own and return
// early; the remaining codecs go through shapeFor into a VideoInfo or VideoInfo2 block with the
// extra data behind it. Empty when the size is not positive or no subtype can be found.
std::optional<StreamMediaType> videoMediaType(const AVCodecParameters& par,
                                              const StreamDescription& stream) {
    if (par.width <= 0 || par.height <= 0)
        return std::nullopt;
    // The aspect given by the stream description goes before the codec's own; the latter is used
    // only when the former is unset.
    AVRational sar = stream.sampleAspect.num > 0 && stream.sampleAspect.den > 0
                         ? stream.sampleAspect
                         : par.sample_aspect_ratio;
    bool anamorphic = sar.num > 0 && sar.den > 0 && sar.num != sar.den;
    // The average rate is preferred; the real one is asked only when the average yields no
    // duration. If both fail the duration stays 0.
    ReferenceTime frameDuration = frameDurationFromRate(stream.averageFrameRate);
    if (!frameDuration)
        frameDuration = frameDurationFromRate(stream.realFrameRate);
    Rect frame{0, 0, par.width, par.height};
    uint32_t bitRate = clampU32(par.bit_rate);
    std::span<const uint8_t> extradata(par.extradata, par.extradata ? par.extradata_size : 0);

    VideoInfoHeader2 vih2;
    vih2.source = vih2.target = frame;
    vih2.bitRate = bitRate;
    vih2.avgTimePerFrame = frameDuration;
    // A copy, because par is const and the DV rule below may have to fill in the order.
    AVFieldOrder fieldOrder = par.field_order;
    // Standard-definition DV is interlaced, bottom field first, whether or not the stream says.
    if (par.codec_id == AV_CODEC_ID_DVVIDEO && fieldOrder == AV_FIELD_UNKNOWN &&
        (par.height == 480 || par.height == 576))
        fieldOrder = AV_FIELD_BB;
    vih2.interlaceFlags = interlaceFlags(fieldOrder);
    // The rotation travels in a field that only VideoInfo2 has, so a nonzero value here forces
    // that block further down.
    vih2.reserved2 = displayRotationField(uint32_t(stream.rotation));
    displayAspect(par, sar, &vih2.pictAspectRatioX, &vih2.pictAspectRatioY);
    // This plain 24-bit header serves the MPEG blocks as it stands. For the other codecs bitmapFor
    // replaces it once the shape is known.
    vih2.bmi.width = par.width;
    vih2.bmi.height = par.height;
    vih2.bmi.bitCount = 24;

    StreamMediaType out;
    auto mpegType = [&out](const Guid& subtype, const Guid& formatType,
                           std::vector<uint8_t> block) {
        out.type = MediaType(MEDIATYPE_Video, subtype, formatType);
        out.type.format = std::move(block);
        finishCompressedType(out.type);
        return out;
    };
    // An avcC record starts with version 1 and has at least 7 bytes. Parameter sets with start
    // codes begin with 0 and therefore fail this test, which leads them to the H264 subtype
    // instead.
    bool avcc = extradata.size() >= 7 && extradata[0] == 1;
    if (par.codec_id == AV_CODEC_ID_H264 && avcc) {
        Mpeg2VideoInfo info;
        info.hdr = vih2;
        info.hdr.bmi.compression = makeFourCc("AVC1");
        info.hdr.bmi.sizeImage = dibImageBytes(par.width, par.height, 24);
        // Bytes 1 and 3 of the avcC record hold profile and level and stand in when FFmpeg reports
        // none: 0x64 and 0x1F give profile 100 and level 31, that is High at 3.1.
        info.profile = par.profile > 0 ? uint32_t(par.profile) : extradata[1];
        info.level = par.level > 0 ? uint32_t(par.level) : extradata[3];
        info.flags = extradata[4] & 3;  // NAL length size - 1
        // The whole avcC record is stored, not just its parameter sets; videoCodecParameters
        // recognizes it by the leading 1 and takes it back unchanged.
        info.sequenceHeader.assign(extradata.begin(), extradata.end());
        return mpegType(MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, info.toBytes());
    }
    if (par.codec_id == AV_CODEC_ID_MPEG2VIDEO) {
        Mpeg2VideoInfo info;
        info.hdr = vih2;
        info.profile = mpeg2Profile(par.profile);
        info.level = mpeg2Level(par.level);
        info.sequenceHeader.assign(extradata.begin(), extradata.end());
        return mpegType(MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, info.toBytes());
    }
    if (par.codec_id == AV_CODEC_ID_MPEG1VIDEO) {
        // Only the frame, rates and bitmap are copied from what was collected; aspect, interlacing
        // and rotation are not part of what this block is given.
        Mpeg1VideoInfo info;
        info.hdr.source = info.hdr.target = frame;
        info.hdr.bitRate = bitRate;
        info.hdr.avgTimePerFrame = frameDuration;
        info.hdr.bmi = vih2.bmi;
        info.sequenceHeader.assign(extradata.begin(), extradata.end());
        return mpegType(MEDIASUBTYPE_MPEG1Video, FORMAT_MPEGVideo, info.toBytes());
    }

    auto shape = shapeFor(par, stream);
    if (!shape)
        return std::nullopt;
    // Extra data of raw video is left out: its one use here, the bottom-up marker, has already
    // become the sign of the height.
    std::vector<uint8_t> trailing;
    if (!shape->uncompressed)
        trailing.assign(extradata.begin(), extradata.end());
    // VideoInfo2 is used only when there is something to say that a VideoInfo block has no field
    // for: non-square pixels, interlacing or rotation. Plain pictures get the older block.
    if (anamorphic || vih2.interlaceFlags || vih2.reserved2) {
        vih2.bmi = bitmapFor(par, *shape);
        vih2.trailing = std::move(trailing);
        out.type = makeVideoInfo2Type(shape->subtype, vih2);
    } else {
        VideoInfoHeader vih;
        vih.source = vih.target = frame;
        vih.bitRate = bitRate;
        vih.avgTimePerFrame = frameDuration;
        vih.bmi = bitmapFor(par, *shape);
        vih.trailing = std::move(trailing);
        out.type = makeVideoInfoType(shape->subtype, vih);
    }
    if (shape->uncompressed) {
        out.type.fixedSizeSamples = true;
        out.type.temporalCompression = false;
        out.type.sampleSize = shape->sizeImage;
    } else {
        finishCompressedType(out.type);
    }
    return out;
}

namespace {

// Builds an avcC record from parameter sets each preceded by a 16-bit big-endian length (the
// other common form of an AVC1 sequence header). Empty when the bytes are not of that form.
std::vector<uint8_t> avccFromLengthPrefixed(std::span<const uint8_t> bytes, int nalLengthSize) {
    // Example with nalLengthSize 4: 00 04 67 42 00 1E 00 04 68 CE 3C 80 holds one SPS (0x67 & 0x1F
    // = 7) and one PPS (0x68 & 0x1F = 8). The result is 01 42 00 1E FF E1, the SPS with its
    // length, 01, and the PPS with its length.
    std::vector<std::span<const uint8_t>> sps, pps;
    size_t pos = 0;
    while (pos + 2 <= bytes.size()) {
        size_t len = size_t(bytes[pos]) << 8 | bytes[pos + 1];
        pos += 2;
        // An empty unit or one running past the end shows that the bytes are in some other form,
        // so nothing is built from them.
        if (len == 0 || pos + len > bytes.size())
            return {};
        auto unit = bytes.subspan(pos, len);
        // The low five bits of the first byte are the NAL unit type. Units other than SPS and PPS
        // are stepped over and do not enter the record.
        int type = unit[0] & 0x1F;
        if (type == 7)
            sps.push_back(unit);
        else if (type == 8)
            pps.push_back(unit);
        pos += len;
    }
    // A leftover byte means the lengths did not add up. The first SPS needs 4 bytes because its
    // bytes 1 to 3 are copied into the record, which counts SPS in five bits (at most 31) and PPS
    // in one byte (at most 255).
    if (pos != bytes.size() || sps.empty() || sps[0].size() < 4 || sps.size() > 31 ||
        pps.size() > 255)
        return {};
    std::vector<uint8_t> out{1,
                             sps[0][1],
                             sps[0][2],
                             sps[0][3],
                             uint8_t(0xFC | ((nalLengthSize - 1) & 3)),
                             uint8_t(0xE0 | sps.size())};
    // The length always fits in the two bytes written, since each unit was cut out by a 16-bit
    // length.
    auto put = [&out](std::span<const uint8_t> unit) {
        out.push_back(uint8_t(unit.size() >> 8));
        out.push_back(uint8_t(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    };
    for (auto u : sps)
        put(u);
    out.push_back(uint8_t(pps.size()));
    for (auto u : pps)
        put(u);
    return out;
}

// Has to be asked before avccFromLengthPrefixed, which would read the leading 00 00 of a start
// code as an empty unit and give up.
bool hasStartCode(std::span<const uint8_t> b) {
    return (b.size() >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 1) ||
           (b.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1);
}

// Own lists go first, so that their choice beats FFmpeg's tables. Both sides are upper-cased for
// the fixed codes because some are stored in lower case: "DVSD" finds "dvsd". In FFmpeg's tables
// RIFF codes are looked up before QuickTime ones.
AVCodecID codecForFourCc(uint32_t code) {
    if (!code)
        return AV_CODEC_ID_NONE;
    uint32_t upper = upperFourCc(code);
    for (uint32_t known : kMpeg4Codes)
        if (upper == known)
            return AV_CODEC_ID_MPEG4;
    if (upper == makeFourCc("H264") || upper == makeFourCc("AVC1") || upper == makeFourCc("X264"))
        return AV_CODEC_ID_H264;
    for (const auto& fixed : kFixedCodes)
        if (fixed.fourcc == code || upperFourCc(fixed.fourcc) == upper)
            return fixed.id;
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(),
                                        avformat_get_mov_video_tags(), nullptr};
    return av_codec_get_id(tables, code);
}

// The pixel format whose raw code is `code`, or none.
AVPixelFormat rawPixelFormatOf(uint32_t code) {
    // Walks all pixel formats and takes the first whose raw code matches. Expects a nonzero code,
    // since 0 is what libavcodec answers for a format that has none.
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d;
         d = av_pix_fmt_desc_next(d)) {
        AVPixelFormat format = av_pix_fmt_desc_get_id(d);
        if (avcodec_pix_fmt_to_codec_tag(format) == code)
            return format;
    }
    return AV_PIX_FMT_NONE;
}

// The inverse of displayAspect: 4:3 on 720x576 gives 4 * 576 : 3 * 720 = 2304:2160, reduced to
// 16:15. A missing aspect or size answers 0/1, FFmpeg's value for unknown.
AVRational sampleAspectFrom(uint32_t aspectX, uint32_t aspectY, int width, int height) {
    if (!aspectX || !aspectY || width <= 0 || height <= 0)
        return {0, 1};
    AVRational sar;
    av_reduce(&sar.num, &sar.den, int64_t(aspectX) * height, int64_t(aspectY) * width, 1 << 30);
    if (sar.num == sar.den)
        return {1, 1};
    return sar;
}

// Flags tell only which field is displayed first, so TB comes back from a round trip as BB and BT
// as TT, while an unknown order comes back as progressive.
AVFieldOrder fieldOrderFrom(uint32_t flags) {
    if (!(flags & AMINTERLACE_IsInterlaced))
        return AV_FIELD_PROGRESSIVE;
    return (flags & AMINTERLACE_Field1First) ? AV_FIELD_TT : AV_FIELD_BB;
}

}  // namespace

// The format block decides where codec, tag and extra data come from; the picture facts common to
// the blocks come from readVideoFacts. par is written only after a codec has been found, but the
// size is checked after that, so on that refusal par is already partly filled.
HRESULT videoCodecParameters(const MediaType& type, AVCodecParameters* par,
                             MediaTypeTiming* timing) {
    auto facts = readVideoFacts(type);
    if (!facts)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::vector<uint8_t> extradata;
    AVCodecID id = AV_CODEC_ID_NONE;
    uint32_t tag = facts->bmi.compression;
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;

    if (type.formatType == FORMAT_MPEG2Video) {
        auto info = Mpeg2VideoInfo::read(type.format);
        if (!info)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (type.subType == MEDIASUBTYPE_MPEG2_VIDEO) {
            id = AV_CODEC_ID_MPEG2VIDEO;
            tag = 0;
            extradata = info->sequenceHeader;
        } else if (type.subType == MEDIASUBTYPE_AVC1 || type.subType == MEDIASUBTYPE_H264 ||
                   codecForFourCc(type.subType.data1) == AV_CODEC_ID_H264) {
            id = AV_CODEC_ID_H264;
            // The tag tells the two H.264 forms apart: avc1 for an avcC record with
            // length-prefixed units, H264 for start codes. An empty sequence header is accepted,
            // with the tag avc1 and no extra data.
            tag = makeFourCc("avc1");
            const auto& seq = info->sequenceHeader;
            if (seq.size() >= 7 && seq[0] == 1) {
                extradata = seq;
            } else if (hasStartCode(seq)) {
                extradata = seq;  // start-code parameter sets
                tag = makeFourCc("H264");
            } else if (!seq.empty()) {
                // Flags normally hold the length size minus 1, so 3 means 4 bytes. A value of 4 is
                // taken as the size itself, because 4 & 3 would turn it into 1.
                int nalLengthSize = info->flags == 4 ? 4 : int(info->flags & 3) + 1;
                extradata = avccFromLengthPrefixed(seq, nalLengthSize);
                if (extradata.empty())
                    return VFW_E_TYPE_NOT_ACCEPTED;
            }
        } else {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    } else if (type.formatType == FORMAT_MPEGVideo) {
        auto info = Mpeg1VideoInfo::read(type.format);
        if (!info)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // This format block settles the codec alone; the subtype is not looked at.
        id = AV_CODEC_ID_MPEG1VIDEO;
        tag = 0;
        extradata = info->sequenceHeader;
    } else {
        if (type.formatType == FORMAT_VideoInfo) {
            auto vih = VideoInfoHeader::read(type.format);
            if (!vih)
                return VFW_E_TYPE_NOT_ACCEPTED;
            extradata = std::move(vih->trailing);
        } else if (type.formatType == FORMAT_VideoInfo2) {
            auto vih2 = VideoInfoHeader2::read(type.format);
            if (!vih2)
                return VFW_E_TYPE_NOT_ACCEPTED;
            extradata = std::move(vih2->trailing);
        }
        // Bytes behind an RGB header are dropped, because the raw decoder would search them for
        // its marker. Stopping at the first match makes RGB32 BGRA.
        for (const auto& rgb : kRgbFormats) {
            if (type.subType != rgb.subtype)
                continue;
            id = AV_CODEC_ID_RAWVIDEO;
            pixFmt = rgb.pixFmt;
            tag = 0;
            extradata.clear();
            // A positive height is a bottom-up picture, which libavcodec's raw decoder turns
            // upright when told so.
            if (facts->bmi.height > 0)
                extradata.assign(kBottomUp, kBottomUp + sizeof kBottomUp);
            break;
        }
        // The id test skips this table after an RGB match and ends the matching once an entry has
        // fitted. The tag keeps the subtype's code, which separates YV12 from I420.
        for (const auto& yuv : kYuvFormats) {
            if (id != AV_CODEC_ID_NONE || type.subType != yuv.subtype)
                continue;
            id = AV_CODEC_ID_RAWVIDEO;
            pixFmt = yuv.pixFmt;
            tag = type.subType.data1;
            extradata.clear();
        }
        // From here on each step runs only while no codec is known, from the most exact name to
        // the loosest: subtype naming a codec, MPEG subtypes, the subtype's code, the bitmap's
        // compression, and last a raw layout.
        if (id == AV_CODEC_ID_NONE) {
            if (std::optional<NamedCodec> named = codecOfSubtype(type.subType)) {
                id = named->codec;
                tag = 0;
            }
        }
        if (id == AV_CODEC_ID_NONE && type.subType == MEDIASUBTYPE_MPEG1Video)
            id = AV_CODEC_ID_MPEG1VIDEO;
        if (id == AV_CODEC_ID_NONE && type.subType == MEDIASUBTYPE_MPEG2_VIDEO)
            id = AV_CODEC_ID_MPEG2VIDEO;
        if (id == AV_CODEC_ID_NONE && type.subType.isFourCc()) {
            id = codecForFourCc(type.subType.data1);
            if (id != AV_CODEC_ID_NONE)
                tag = type.subType.data1;
        }
        // The tag needs no change here: it has held the bitmap's compression from the start.
        if (id == AV_CODEC_ID_NONE)
            id = codecForFourCc(facts->bmi.compression);
        if (id == AV_CODEC_ID_NONE && type.subType.isFourCc()) {
            // Raw pictures named by the code of their pixel layout (RGB in other orders,
            // packed or planar YUV): libavcodec's raw decoder reads the layout from the code.
            pixFmt = rawPixelFormatOf(type.subType.data1);
            if (pixFmt != AV_PIX_FMT_NONE) {
                id = AV_CODEC_ID_RAWVIDEO;
                tag = type.subType.data1;
                extradata.clear();
            }
        }
        if (id == AV_CODEC_ID_NONE)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }

    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = id;
    par->codec_tag = tag;
    par->width = facts->bmi.width;
    // The sign can be dropped now: for RGB it has already been turned into the bottom-up marker.
    par->height = std::abs(facts->bmi.height);
    if (par->width <= 0 || par->height <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // AV_PIX_FMT_NONE for compressed video, whose pixel format the decoder finds out itself.
    par->format = pixFmt;
    par->bits_per_coded_sample = facts->bmi.bitCount;
    par->bit_rate = facts->bitRate;
    par->field_order = fieldOrderFrom(facts->interlaceFlags);
    // Uses the width and height stored just above, which are known to be positive by now.
    par->sample_aspect_ratio =
        sampleAspectFrom(facts->pictAspectRatioX, facts->pictAspectRatioY, par->width, par->height);
    if (!setExtradata(par, extradata))
        return E_OUTOFMEMORY;
    // Optional for the caller, and filled only once nothing can fail any more.
    if (timing) {
        timing->frameDuration = facts->avgTimePerFrame;
        timing->frameRate = frameRateFromDuration(facts->avgTimePerFrame);
    }
    return S_OK;
}

}  // namespace tessaly::mapping
