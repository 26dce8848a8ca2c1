/*
 * Maps a stream to the settings name that governs it and lists the subtypes each decoder
 * registers. decoderValueName first separates the MPEG-4 and MPEG-1/2 families by subtype, then
 * searches the table of the decoder's kind, and finally falls back on FFmpeg's codec name. The
 * subtype lists take no part in that search, so a format can be registered without a table row and
 * the reverse.
 */
#include "avcodec/DecoderFormats.h"

#include <cctype>

#include "mediakit/MediaGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tessaly {

namespace {

// Several codecs may share a name and so a single setting: turning off "h263" affects all three
// H.263 ids. Each id appears once in a table, and the search stops at the first match.
struct CodecName {
    AVCodecID id;
    const char* name;
};

// clang-format off
const CodecName kVideoNames[] = {
    {AV_CODEC_ID_H264, "h264"},          {AV_CODEC_ID_MJPEG, "mjpg"},
    {AV_CODEC_ID_MJPEGB, "mjpg"},        {AV_CODEC_ID_DVVIDEO, "dvsd"},
    {AV_CODEC_ID_VP8, "vp8"},            {AV_CODEC_ID_VP9, "vp9"},
    {AV_CODEC_ID_THEORA, "theo"},        {AV_CODEC_ID_MSMPEG4V3, "div3"},
    {AV_CODEC_ID_MSMPEG4V2, "mp42"},     {AV_CODEC_ID_MSMPEG4V1, "mp41"},
    {AV_CODEC_ID_WMV1, "wmv1"},          {AV_CODEC_ID_WMV2, "wmv2"},
    {AV_CODEC_ID_WMV3, "wmv3"},          {AV_CODEC_ID_VC1, "wvc1"},
    {AV_CODEC_ID_WMV3IMAGE, "wvp2"},     {AV_CODEC_ID_VC1IMAGE, "wvp2"},
    {AV_CODEC_ID_FLV1, "flv1"},          {AV_CODEC_ID_H263, "h263"},
    {AV_CODEC_ID_H263P, "h263"},         {AV_CODEC_ID_H263I, "h263"},
    {AV_CODEC_ID_CINEPAK, "cvid"},       {AV_CODEC_ID_HUFFYUV, "hfyu"},
    {AV_CODEC_ID_FFVHUFF, "hfyu"},       {AV_CODEC_ID_FFV1, "ffv1"},
    {AV_CODEC_ID_HEVC, "hevc"},          {AV_CODEC_ID_RAWVIDEO, "rawv"},
};

// Layer 1 shares "mp2" with layer 2, and the listed PCM formats, integer and float, share "pcm".
const CodecName kAudioNames[] = {
    {AV_CODEC_ID_MP3, "mp3"},            {AV_CODEC_ID_MP2, "mp2"},
    {AV_CODEC_ID_MP1, "mp2"},            {AV_CODEC_ID_AC3, "ac3"},
    {AV_CODEC_ID_EAC3, "eac3"},          {AV_CODEC_ID_DTS, "dts"},
    {AV_CODEC_ID_AAC, "aac"},            {AV_CODEC_ID_AAC_LATM, "aac"},
    {AV_CODEC_ID_VORBIS, "vorbis"},      {AV_CODEC_ID_OPUS, "opus"},
    {AV_CODEC_ID_FLAC, "flac"},          {AV_CODEC_ID_WMAV1, "wma1"},
    {AV_CODEC_ID_WMAV2, "wma2"},         {AV_CODEC_ID_WMAPRO, "wmapro"},
    {AV_CODEC_ID_WMALOSSLESS, "wmapro"}, {AV_CODEC_ID_ADPCM_IMA_WAV, "iadpcm"},
    {AV_CODEC_ID_ADPCM_MS, "msadpcm"},   {AV_CODEC_ID_PCM_ALAW, "g711"},
    {AV_CODEC_ID_PCM_MULAW, "g711"},     {AV_CODEC_ID_PCM_U8, "pcm"},
    {AV_CODEC_ID_PCM_S16LE, "pcm"},      {AV_CODEC_ID_PCM_S24LE, "pcm"},
    {AV_CODEC_ID_PCM_S32LE, "pcm"},      {AV_CODEC_ID_PCM_F32LE, "pcm"},
    {AV_CODEC_ID_PCM_F64LE, "pcm"},
};

// The array reference of five accepts just a literal of four characters and its terminator; any
// other length fails to compile.
constexpr Guid fourCc(const char (&s)[5]) { return Guid::fromFourCc(makeFourCc(s)); }

// Upper and lower case spellings are separate entries because they make different GUIDs, and
// subtypes are matched as exact values.
const Guid kVideoSubtypes[] = {
    fourCc("XVID"), fourCc("xvid"), fourCc("DIVX"), fourCc("divx"), fourCc("DX50"),
    fourCc("dx50"), fourCc("MP4V"), fourCc("mp4v"), fourCc("FMP4"), fourCc("fmp4"),
    fourCc("M4S2"), fourCc("m4s2"), fourCc("3IV2"), fourCc("H264"), fourCc("h264"),
    fourCc("X264"), fourCc("x264"), fourCc("AVC1"), fourCc("avc1"), fourCc("DAVC"),
    MEDIASUBTYPE_MPEG1Video, MEDIASUBTYPE_MPEG1Payload, MEDIASUBTYPE_MPEG1Packet,
    MEDIASUBTYPE_MPEG2_VIDEO, fourCc("mpg1"), fourCc("MPG1"), fourCc("mpg2"), fourCc("MPG2"),
    fourCc("MPEG"), fourCc("PIM1"), fourCc("MJPG"), fourCc("mjpg"), fourCc("AVRn"),
    fourCc("dmb1"), fourCc("dvsd"), fourCc("DVSD"), fourCc("dvhd"), fourCc("dvsl"),
    fourCc("dv25"), fourCc("dv50"), fourCc("dvh1"), fourCc("CDVC"), fourCc("cdvc"),
    fourCc("VP80"), fourCc("VP90"), fourCc("THEO"), fourCc("theo"), fourCc("MP43"),
    fourCc("mp43"), fourCc("DIV3"), fourCc("div3"), fourCc("DIV4"), fourCc("MP42"),
    fourCc("mp42"), fourCc("DIV2"), fourCc("MPG4"), fourCc("mpg4"), fourCc("MP41"),
    fourCc("WMV1"), fourCc("WMV2"), fourCc("WMV3"), fourCc("WVC1"), fourCc("WMVA"),
    fourCc("WVP2"), fourCc("WMVP"), fourCc("FLV1"), fourCc("flv1"), fourCc("H263"),
    fourCc("h263"), fourCc("cvid"), fourCc("HFYU"), fourCc("FFVH"), fourCc("FFV1"),
    fourCc("HEVC"), fourCc("I420"), fourCc("YV12"), fourCc("YUY2"), fourCc("NV12"),
    fourCc("UYVY"),
    // Any other video: the decoder takes whatever FFmpeg can decode.
    Guid{},
};

// Entries built from bare numbers are wave format tags in the GUID form also used for
// four-character codes.
const Guid kAudioSubtypes[] = {
    MEDIASUBTYPE_MP3, MEDIASUBTYPE_MPEG_AUDIO, MEDIASUBTYPE_MPEG1Audio, MEDIASUBTYPE_MPEG2_AUDIO,
    MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_WAVE_AC3, "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}"_guid,
    MEDIASUBTYPE_DTS, MEDIASUBTYPE_WAVE_DTS, MEDIASUBTYPE_MP4A, MEDIASUBTYPE_AAC_FF,
    MEDIASUBTYPE_AAC_1FF, MEDIASUBTYPE_AAC_278, MEDIASUBTYPE_AAC_A106, MEDIASUBTYPE_VORBIS,
    MEDIASUBTYPE_OPUS, MEDIASUBTYPE_FLAC, MEDIASUBTYPE_WMA1, MEDIASUBTYPE_WMA2,
    Guid::fromFourCc(0x0162), Guid::fromFourCc(0x0163), Guid::fromFourCc(0x0011),
    Guid::fromFourCc(0x0002), Guid::fromFourCc(0x0006), Guid::fromFourCc(0x0007),
    MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT,
    Guid{},  // any other audio FFmpeg can decode
};
// clang-format on

// A four-character code proper, not a wave format tag in the same form.
bool isCodecFourCc(const Guid& g) {
    // Both tests are needed. A tag such as 0x00FF has the right form but fits in 16 bits, while an
    // unrelated GUID may have a large first field without the form.
    return g.data1 > 0xFFFF && g.isFourCc();
}

// Upper-cases the code byte by byte, keeping each byte in its place: "divx" becomes "DIVX", and
// the digits of "dx50" stay as they are. The mask keeps the argument within 0 to 255, the range
// std::toupper requires.
uint32_t upper(uint32_t code) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t(std::toupper(int((code >> (8 * i)) & 0xFF))) << (8 * i);
    return out;
}

}  // namespace

// The result is a string literal or FFmpeg's static name, so callers must not free it.
const char* decoderValueName(DecoderKind kind, const MediaType& type, AVCodecID codec) {
    if (kind == DecoderKind::Video) {
        // MPEG-4 has no row in kVideoNames, as the codec id alone cannot choose among its three
        // names. A "divx" subtype gives "dx50", "FMP4" gives "mp4v", and a subtype that is no
        // four-character code gives "mp4v" too.
        if (codec == AV_CODEC_ID_MPEG4) {
            if (!isCodecFourCc(type.subType))
                return "mp4v";
            uint32_t code = upper(type.subType.data1);
            if (code == makeFourCc("XVID"))
                return "xvid";
            if (code == makeFourCc("DIVX") || code == makeFourCc("DX50"))
                return "dx50";
            return "mp4v";
        }
        // The form of the subtype outweighs the codec: MPEG-2 arriving as "mpg2" is "mpegAVI", but
        // as MEDIASUBTYPE_MPEG2_VIDEO it is "mpg2".
        if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) {
            if (isCodecFourCc(type.subType))
                return "mpegAVI";
            return codec == AV_CODEC_ID_MPEG1VIDEO ? "mpg1" : "mpg2";
        }
        for (const CodecName& n : kVideoNames)
            if (n.id == codec)
                return n.name;
    } else {
        for (const CodecName& n : kAudioNames)
            if (n.id == codec)
                return n.name;
    }
    // Every other format FFmpeg knows goes under its own codec name.
    AVMediaType expected = kind == DecoderKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // Rejects codecs of the other kind. MP3 asked of the video decoder matches no video row, has
    // audio type and so yields null, which decoderFormatEnabled treats as disabled.
    if (codec != AV_CODEC_ID_NONE && avcodec_get_type(codec) == expected)
        return avcodec_get_name(codec);
    return nullptr;
}

// The span views a constant table, so it stays valid for the life of the module and needs no copy.
std::span<const Guid> decoderInputSubtypes(DecoderKind kind) {
    if (kind == DecoderKind::Video)
        return kVideoSubtypes;
    return kAudioSubtypes;
}

}  // namespace tessaly
