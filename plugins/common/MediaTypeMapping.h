// The mapping between FFmpeg's codec parameters and the media types of the media framework, in
// both directions. Splitters use it to describe their output pins, decoders to open FFmpeg decoders
// for a connected input type, encoders and multiplexers to describe or consume compressed streams.
//
// FFmpeg -> media type (mediaTypeForCodec / mediaTypeForStream):
//
//   codec                          major     subtype                    format block
//   ----------------------------   -------   ------------------------
//   ------------------------------- MPEG-4 ASP                     Video XVID/DIVX/DX50/FMP4/MP4V
//   VIDEOINFOHEADER(2), trailing =
//                                            as the stream's tag says    extradata (VOL header)
//                                            (MP4V when it has none)
//   MJPEG                          Video     MJPG                       VIDEOINFOHEADER(2)
//   DV                             Video     dvsd                       VIDEOINFOHEADER(2)
//   H.264, avcC extradata          Video     AVC1                       MPEG2VIDEOINFO: sequence
//   header
//     (MP4, Matroska, FLV, ...)                                         = the whole avcC record,
//     flags =
//                                                                       NAL length size - 1,
//                                                                       profile and level from the
//                                                                       stream
//   H.264, Annex B (AVI, TS, raw)  Video     H264                       VIDEOINFOHEADER(2),
//   trailing =
//                                                                       extradata (start-code
//                                                                       SPS/PPS)
//   MPEG-1 video                   Video     MPEG1Video                 MPEG1VIDEOINFO (sequence
//   header) MPEG-2 video                   Video     MPEG2_VIDEO                MPEG2VIDEOINFO
//   (sequence header) VP8, Theora, WMV1/2/3, VC-1,   Video     their four-character code
//   VIDEOINFOHEADER(2), trailing =
//     MS-MPEG4v1/2/3, FLV1, HuffYUV,         (VP80, THEO, WMV1/2/3,     extradata
//     FFV1, any RIFF-tagged codec            WVC1, MP43, FLV1, HFYU, ..)
//   raw video                      Video     RGB24/RGB32/RGB555/RGB565  VIDEOINFOHEADER(2), BI_RGB,
//                                            (bottom-up BGR), or the    bottom-up
//                                            YUV code (I420, YUY2, ..)
//
//   Codecs with neither a RIFF nor a QuickTime code get a subtype of their own naming FFmpeg's
//   codec: {IIIIIIII-5453-594C-XXXX-XXXXXXXXXXXX}, the codec id and up to 8 characters of its name
//   (ffmpegCodecSubtype); every codec FFmpeg can decode thus has a type.
//
//   Video uses VIDEOINFOHEADER2 (FORMAT_VideoInfo2) when the stream has a non-square sample aspect
//   (dwPictAspectRatioX/Y = the display aspect, reduced), is shown turned (a display matrix of
//   90, 180 or 270 degrees: dwReserved2 = displayRotationField, FormatBlocks.h) or is interlaced
//   (AMINTERLACE_IsInterlaced, plus AMINTERLACE_Field1First for top field first; standard-
//   definition DV whose stream does not say counts as bottom field first), else
//   VIDEOINFOHEADER. AvgTimePerFrame comes from the average frame rate, else the real base frame
//   rate; dwBitRate from the bit rate.
//
//   MP3                            Audio     tag 0x0055                 WAVEFORMATEX + MPEGLAYER3
//   (12) MPEG-1/2 layer 1/2             Audio     tag 0x0050                 WAVEFORMATEX +
//   MPEG1WAVEFORMAT (22) AC-3                           Audio     tag 0x2000 in AVI, WAVEFORMATEX
//   tag 0x2000
//                                            DOLBY_AC3 elsewhere
//   DTS                            Audio     DTS                        WAVEFORMATEX tag 0x2001
//   AAC                            Audio     in AVI: the stream's tag   WAVEFORMATEX, extra =
//                                            (0x00FF, 0x01FF, 0x0278,   AudioSpecificConfig
//                                            0xA106); elsewhere MP4A    (tag 0x00FF for MP4A)
//   PCM 8/16/24/32-bit, float      Audio     PCM / IEEE_FLOAT           WAVEFORMATEX, or
//                                                                       WAVEFORMATEXTENSIBLE above
//                                                                       two channels (channel mask)
//   WMA v1/v2/Pro/Lossless         Audio     tags 0x0160-0x0163         WAVEFORMATEX, extra =
//   extradata Vorbis, Opus, FLAC             Audio     VORBIS, OPUS, FLAC         WAVEFORMATEX,
//   extra = extradata other RIFF-tagged audio        Audio     Guid of the wave tag WAVEFORMATEX,
//   extra = extradata
//
//   SubRip, plain text, WebVTT     Subtitle  UTF8                       SUBTITLEINFO (language,
//   title) SSA / ASS                      Subtitle  SSA / ASS                  SUBTITLEINFO +
//   script header DVD subtitles                  Subtitle  VOBSUB                     SUBTITLEINFO
//   + the .idx text MP4 timed text (tx3g)          Text      null                       none
//   (packets become UTF-8)
//
//   Big-endian PCM and signed 8-bit PCM map to the little-endian / unsigned types; the packets
//   then need the StreamMediaType::conversion applied (convertPacketInPlace).
//
// Media type -> FFmpeg (codecParametersForMediaType) accepts every type above (and the subtype
// variants of the other containers: DOLBY_AC3 and tag 0x2000, DTS and tag 0x2001, every AAC
// subtype, H264 with avcC extradata, AVC1 with either an avcC record or 2-byte-length-prefixed
// parameter sets as sequence header) and also uncompressed types the program produces (RGB24/32
// bottom-up, YV12, I420, YUY2, NV12, PCM). extradata is filled from the format block.
//
// All functions are pure, take no locks and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mediakit/MediaType.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVStream;

namespace tessaly {

// Container families, as far as the media types differ between them.
enum class ContainerFamily {
    Avi,
    Mp4,
    Matroska,  // also WebM
    Flv,
    MpegProgram,
    MpegTransport,
    Asf,
    Ogg,
    Dv,
    RawElementary,
    Other,
};

// The family of an FFmpeg input format by its name ("avi", "mov,mp4,m4a,3gp,3g2,mj2",
// "matroska,webm", "mpeg", "mpegts", "flv", "asf", "ogg", "dv", "h264", ...); null gives Other.
ContainerFamily containerFamilyFromFormatName(const char* inputFormatName);

// MEDIATYPE_Stream subtype naming a container family (Avi, Matroska, Mp4Container, MPEG2_PROGRAM,
// MPEG2_TRANSPORT, FlvContainer, Asf, OggContainer, DvContainer, RawElementary, GenericContainer).
Guid containerSubtype(ContainerFamily family);

// What must be done to each packet of a stream so that its bytes match the media type.
enum class PacketConversion {
    None,
    SwapBytes16,        // big-endian 16-bit PCM -> little-endian
    SwapBytes24,        // big-endian 24-bit PCM -> little-endian
    SwapBytes32,        // big-endian 32-bit PCM or float -> little-endian
    SignedToUnsigned8,  // signed 8-bit PCM -> unsigned
    MovTextToUtf8,      // 16-bit big-endian length + text (+ style boxes) -> the text alone
};

// Applies `conversion` to a packet's bytes in place and returns the new length (never longer).
size_t convertPacketInPlace(PacketConversion conversion, uint8_t* data, size_t size);

// Stream facts that live outside AVCodecParameters.
struct StreamDescription {
    ContainerFamily family = ContainerFamily::Other;
    AVRational averageFrameRate{0, 1};  // AVStream::avg_frame_rate
    AVRational realFrameRate{0, 1};     // AVStream::r_frame_rate, used when the average is unknown
    AVRational sampleAspect{0, 1};      // overrides the codec parameters' when valid
    std::string language;               // ISO 639-2 code, subtitles only
    std::string title;                  // UTF-8 track name, subtitles only
    int rotation = 0;  // video: degrees clockwise the picture is shown turned (0, 90, 180, 270)
};

struct StreamMediaType {
    MediaType type;
    PacketConversion conversion = PacketConversion::None;
};

// The media type for a stream, or nothing when the codec has no media type here (unknown codecs,
// data streams, attachments, bitmap subtitles other than DVD's).
std::optional<StreamMediaType> mediaTypeForCodec(const AVCodecParameters& par,
                                                 const StreamDescription& stream);

// As above for a stream of an opened input: family from the input format, frame rates and sample
// aspect (av_guess_sample_aspect_ratio) from the stream, the display rotation from its display
// matrix, language and title from its metadata. Attached pictures (cover art) give nothing.
std::optional<StreamMediaType> mediaTypeForStream(const AVFormatContext& input,
                                                  const AVStream& stream);

// Timing facts a media type carries besides the codec parameters.
struct MediaTypeTiming {
    ReferenceTime frameDuration = 0;  // AvgTimePerFrame; 0 when unknown or not video
    AVRational frameRate{0, 1};       // 10^7 / frameDuration as a rational; {0,1} when unknown
};

// Fills `par` (which the caller allocated; its previous contents are freed and replaced) from a
// media type: codec type, codec id, codec tag, dimensions, pixel format for uncompressed video,
// sample aspect and field order, sample rate, channel layout, sample format for PCM, bits per coded
// sample, block align, bit rate and extradata. Returns S_OK, E_POINTER for a null `par`,
// VFW_E_TYPE_NOT_ACCEPTED for a type that has no codec here or whose format block is unreadable,
// E_OUTOFMEMORY.
HRESULT codecParametersForMediaType(const MediaType& type, AVCodecParameters* par,
                                    MediaTypeTiming* timing = nullptr);

// The subtype of a codec that has no four-character code, and the codec and short name such a
// subtype names (nothing for any other subtype).
Guid ffmpegCodecSubtype(AVCodecID codec);
struct NamedCodec {
    AVCodecID codec;
    std::string name;
};
std::optional<NamedCodec> codecOfSubtype(const Guid& subtype);

// AvgTimePerFrame for a frame rate (10^7 * den / num, rounded); 0 for an invalid rate.
ReferenceTime frameDurationFromRate(AVRational rate);
// The frame rate of a frame duration as an exact rational (10^7 / duration, reduced); the common
// NTSC durations (417083, 333667, 166833) give 24000/1001, 30000/1001 and 60000/1001.
AVRational frameRateFromDuration(ReferenceTime duration);

// FFmpeg error code -> HRESULT: AVERROR(errno) through HresultFromErrno, invalid data
// VFW_E_INVALID_FILE_FORMAT, unknown format VFW_E_UNKNOWN_FILE_TYPE, end of file
// VFW_E_FILE_TOO_SHORT, out of memory E_OUTOFMEMORY, anything else E_FAIL; 0 or above S_OK.
HRESULT hresultFromAverror(int averror);

}  // namespace tessaly
