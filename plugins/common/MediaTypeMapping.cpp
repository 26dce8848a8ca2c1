/*
 * Translates between FFmpeg's description of a stream and the program's media types, in both
 * directions. Going out, mediaTypeForStream gathers what only the container knows (family, frame
 * rates, aspect, language, rotation) and mediaTypeForCodec passes it on to the video, audio or
 * subtitle mapping. Coming back, codecParametersForMediaType picks the mapping by major type. A
 * mapping may also name a packet conversion, which convertPacketInPlace carries out on the data.
 * The remaining functions convert container names, frame rates and error codes, and nothing here
 * keeps state between calls.
 */
#include "common/MediaTypeMapping.h"

#include <cmath>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/TypeMappingDetail.h"
#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace tessaly {

namespace {

// Compares whole entries of a comma-separated list. In "mov,mp4,m4a" the name "mp4" is found but
// "mp" is not, which a plain substring search would get wrong.
bool nameListHas(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == name)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

// FFmpeg gives the MP4 and Matroska demuxers several names in one string, so those are searched as
// lists; the others are compared whole. A null or unknown name gives Other.
ContainerFamily containerFamilyFromFormatName(const char* inputFormatName) {
    if (!inputFormatName)
        return ContainerFamily::Other;
    std::string_view n(inputFormatName);
    if (n == "avi")
        return ContainerFamily::Avi;
    if (nameListHas(n, "mp4") || nameListHas(n, "mov"))
        return ContainerFamily::Mp4;
    if (nameListHas(n, "matroska") || nameListHas(n, "webm"))
        return ContainerFamily::Matroska;
    if (n == "flv" || n == "live_flv")
        return ContainerFamily::Flv;
    if (n == "mpeg" || n == "vob")
        return ContainerFamily::MpegProgram;
    if (n == "mpegts" || n == "mpegtsraw")
        return ContainerFamily::MpegTransport;
    if (n == "asf" || n == "asf_o")
        return ContainerFamily::Asf;
    if (n == "ogg")
        return ContainerFamily::Ogg;
    if (n == "dv")
        return ContainerFamily::Dv;
    // Demuxers for bare codec streams, which have no container around them.
    static constexpr std::string_view kRaw[] = {
        "h264", "hevc", "mpegvideo", "m4v",    "cavsvideo", "vc1",   "aac",  "ac3",  "eac3",
        "dts",  "mp3",  "mlp",       "truehd", "loas",      "mjpeg", "h261", "h263", "dirac"};
    for (auto raw : kRaw)
        if (n == raw)
            return ContainerFamily::RawElementary;
    return ContainerFamily::Other;
}

Guid containerSubtype(ContainerFamily family) {
    switch (family) {
        case ContainerFamily::Avi:
            return MEDIASUBTYPE_Avi;
        case ContainerFamily::Mp4:
            return MEDIASUBTYPE_Mp4Container;
        case ContainerFamily::Matroska:
            return MEDIASUBTYPE_Matroska;
        case ContainerFamily::Flv:
            return MEDIASUBTYPE_FlvContainer;
        case ContainerFamily::MpegProgram:
            return MEDIASUBTYPE_MPEG2_PROGRAM;
        case ContainerFamily::MpegTransport:
            return MEDIASUBTYPE_MPEG2_TRANSPORT;
        case ContainerFamily::Asf:
            return MEDIASUBTYPE_Asf;
        case ContainerFamily::Ogg:
            return MEDIASUBTYPE_OggContainer;
        case ContainerFamily::Dv:
            return MEDIASUBTYPE_DvContainer;
        case ContainerFamily::RawElementary:
            return MEDIASUBTYPE_RawElementary;
        case ContainerFamily::Other:
            break;
    }
    return MEDIASUBTYPE_GenericContainer;
}

// Returns the number of bytes that are valid afterwards. Only the MovText case can shrink the
// packet; the others keep its size and leave an incomplete sample at the end as it is.
size_t convertPacketInPlace(PacketConversion conversion, uint8_t* data, size_t size) {
    switch (conversion) {
        case PacketConversion::None:
            return size;
        case PacketConversion::SwapBytes16:
            // Written as `i + 1 < size` because `size - 1` would wrap around for an empty packet.
            // With 5 bytes the pairs 0-1 and 2-3 are swapped and byte 4 stays.
            for (size_t i = 0; i + 1 < size; i += 2)
                std::swap(data[i], data[i + 1]);
            return size;
        case PacketConversion::SwapBytes24:
            for (size_t i = 0; i + 2 < size; i += 3)
                std::swap(data[i], data[i + 2]);
            return size;
        case PacketConversion::SwapBytes32:
            for (size_t i = 0; i + 3 < size; i += 4) {
                std::swap(data[i], data[i + 3]);
                std::swap(data[i + 1], data[i + 2]);
            }
            return size;
        case PacketConversion::SignedToUnsigned8:
            // Flipping the top bit adds 128: silence goes from 0 to 0x80, and the lowest value,
            // -128 (0x80), becomes 0.
            for (size_t i = 0; i < size; ++i)
                data[i] ^= 0x80;
            return size;
        case PacketConversion::MovTextToUtf8: {
            if (size < 2)
                return 0;
            // A MovText packet starts with a big-endian 16-bit text length, and style boxes may
            // follow the text. The bytes 00 05 and "Hello" plus 12 bytes of style return 5. A
            // length beyond the packet is cut to what is there.
            size_t textLength = size_t(data[0]) << 8 | data[1];
            if (textLength > size - 2)
                textLength = size - 2;
            // Source and target overlap by all but two bytes, which memcpy does not allow.
            std::memmove(data, data + 2, textLength);
            return textLength;
        }
    }
    return size;
}

std::optional<StreamMediaType> mediaTypeForCodec(const AVCodecParameters& par,
                                                 const StreamDescription& stream) {
    switch (par.codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return mapping::videoMediaType(par, stream);
        case AVMEDIA_TYPE_AUDIO:
            return mapping::audioMediaType(par, stream);
        case AVMEDIA_TYPE_SUBTITLE:
            return mapping::subtitleMediaType(par, stream);
        default:
            return std::nullopt;
    }
}

std::optional<StreamMediaType> mediaTypeForStream(const AVFormatContext& input,
                                                  const AVStream& stream) {
    // An attached picture is cover art, a single image and not a stream to play.
    if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
        return std::nullopt;
    if (!stream.codecpar)
        return std::nullopt;
    StreamDescription d;
    d.family = containerFamilyFromFormatName(input.iformat ? input.iformat->name : nullptr);
    d.averageFrameRate = stream.avg_frame_rate;
    d.realFrameRate = stream.r_frame_rate;
    // The casts are needed only because FFmpeg declares these parameters without const. The call
    // weighs the container's aspect ratio against the codec's.
    d.sampleAspect = av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(&input),
                                                  const_cast<AVStream*>(&stream), nullptr);
    if (auto* e = av_dict_get(stream.metadata, "language", nullptr, 0))
        d.language = e->value;
    if (auto* e = av_dict_get(stream.metadata, "title", nullptr, 0))
        d.title = e->value;
    size_t matrixSize = 0;
    const uint8_t* matrix =
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
        // The matrix turns the picture counter-clockwise by the angle it gives.
        double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        // FFmpeg returns NaN for a matrix that has no usable rotation; the rotation then keeps its
        // default.
        if (!std::isnan(degrees)) {
            long quarter = std::lround(degrees / 90.0);
            // Rounds to the nearest quarter turn and brings it into 0 to 270. The remainder of a
            // negative number is negative in C++, hence the added 4: -90 degrees gives quarter -1,
            // then 3, then 270.
            d.rotation = int(((quarter % 4) + 4) % 4) * 90;
        }
    }
    return mediaTypeForCodec(*stream.codecpar, d);
}

namespace {
// {IIIIIIII-5453-594C-...}: "TS" "LY".
constexpr uint16_t kCodecSubtypeData2 = 0x5453, kCodecSubtypeData3 = 0x594C;
}  // namespace

// Makes a subtype for a codec out of its FFmpeg id, two fixed marker words and up to eight
// characters of its name. The name only makes the GUID readable; codecOfSubtype does not look at
// it.
Guid ffmpegCodecSubtype(AVCodecID codec) {
    Guid g;
    g.data1 = uint32_t(codec);
    g.data2 = kCodecSubtypeData2;
    g.data3 = kCodecSubtypeData3;
    const char* name = avcodec_get_name(codec);
    for (size_t i = 0; i < 8 && name && name[i]; ++i)
        g.data4[i] = uint8_t(name[i]);
    return g;
}

// Reverses ffmpegCodecSubtype. Both marker words must match and the linked FFmpeg must know the
// id, so an unrelated GUID or an unknown number gives no result.
std::optional<NamedCodec> codecOfSubtype(const Guid& subtype) {
    if (subtype.data2 != kCodecSubtypeData2 || subtype.data3 != kCodecSubtypeData3 ||
        subtype.data1 == 0 || !avcodec_descriptor_get(AVCodecID(subtype.data1)))
        return std::nullopt;
    return NamedCodec{AVCodecID(subtype.data1), avcodec_get_name(AVCodecID(subtype.data1))};
}

HRESULT codecParametersForMediaType(const MediaType& type, AVCodecParameters* par,
                                    MediaTypeTiming* timing) {
    if (!par)
        return E_POINTER;
    if (timing)
        *timing = {};
    // The mappings fill a scratch structure, which is copied only on success, so a refused type
    // leaves the caller's parameters as they were. The timing, in contrast, is reset in either
    // case.
    AVCodecParameters* fresh = avcodec_parameters_alloc();
    if (!fresh)
        return E_OUTOFMEMORY;
    HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
    if (type.majorType == MEDIATYPE_Video)
        hr = mapping::videoCodecParameters(type, fresh, timing);
    else if (type.majorType == MEDIATYPE_Audio)
        hr = mapping::audioCodecParameters(type, fresh);
    else if (type.majorType == MEDIATYPE_Subtitle || type.majorType == MEDIATYPE_Text)
        hr = mapping::subtitleCodecParameters(type, fresh);
    if (succeeded(hr) && avcodec_parameters_copy(par, fresh) < 0)
        hr = E_OUTOFMEMORY;
    avcodec_parameters_free(&fresh);
    return hr;
}

ReferenceTime frameDurationFromRate(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // The result is rounded to the nearest 100 ns: 25 frames per second give 400000, and
    // 30000/1001 gives 333667.
    return av_rescale(kUnitsPerSecond, rate.den, rate.num);
}

AVRational frameRateFromDuration(ReferenceTime duration) {
    if (duration <= 0)
        return {0, 1};
    // The NTSC family is stored rounded to 100 ns; give back the exact rates.
    struct Known {
        ReferenceTime duration;
        AVRational rate;
    };
    // Each rate is listed with both neighbouring whole durations, since writers round differently.
    // Without the table, 333667 would come back as an odd fraction close to 30000/1001 but not
    // equal to it.
    static constexpr Known kKnown[] = {{417083, {24000, 1001}}, {417084, {24000, 1001}},
                                       {333666, {30000, 1001}}, {333667, {30000, 1001}},
                                       {166833, {60000, 1001}}, {166834, {60000, 1001}}};
    for (const auto& k : kKnown)
        if (k.duration == duration)
            return k.rate;
    AVRational r;
    // Any other duration becomes a reduced fraction: 400000 gives 25/1.
    av_reduce(&r.num, &r.den, kUnitsPerSecond, duration, INT32_MAX);
    return r;
}

HRESULT hresultFromAverror(int averror) {
    // Many FFmpeg calls return a count on success, so positive values are not errors.
    if (averror >= 0)
        return S_OK;
    switch (averror) {
        case AVERROR_INVALIDDATA:
            return VFW_E_INVALID_FILE_FORMAT;
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_STREAM_NOT_FOUND:
            return VFW_E_UNKNOWN_FILE_TYPE;
        case AVERROR_EOF:
            return VFW_E_FILE_TOO_SHORT;
        case AVERROR(ENOMEM):
            return E_OUTOFMEMORY;
        default:
            break;
    }
    int err = AVUNERROR(averror);
    // System errors are small negated errno values, while FFmpeg's own codes are far larger
    // numbers. The limit keeps those from being reported as an errno; they become E_FAIL unless
    // listed above.
    if (err > 0 && err < 4096)
        return HresultFromErrno(err);
    return E_FAIL;
}

namespace mapping {

// Replaces the codec's private data with a copy of `bytes`. Empty input just clears it and counts
// as success. If the allocation fails, pointer and size are both already zero and still agree.
bool setExtradata(AVCodecParameters* par, std::span<const uint8_t> bytes) {
    av_freep(&par->extradata);
    par->extradata_size = 0;
    if (bytes.empty())
        return true;
    // libavcodec may read past the end of extradata, so zeroed padding is required behind it. The
    // padding is not counted in extradata_size. The memory must come from FFmpeg's allocator,
    // because avcodec_parameters_free releases it.
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = int(bytes.size());
    return true;
}

// Changes only the ASCII letters a to z, byte by byte and independent of the locale. "xvid"
// becomes "XVID", and digits, spaces and other bytes stay as they are.
uint32_t upperFourCc(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t c = (code >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        out |= c << (8 * i);
    }
    return out;
}

}  // namespace mapping
}  // namespace tessaly
