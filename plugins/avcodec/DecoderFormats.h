// The formats the two decoders take, each under the value name by which the per-user store
// enables or disables it (DecoderSettings.h), with the media subtypes registered for intelligent
// connection.
//
// Video decoder, key "Software\\GNU\\ffdshow":
//   "xvid"    MPEG-4 Part 2 tagged XVID
//   "dx50"    MPEG-4 Part 2 tagged DIVX or DX50 (DivX 4 and 5)
//   "mp4v"    every other MPEG-4 Part 2 stream (MP4V, FMP4, M4S2, streams from MP4 and Matroska)
//   "h264"    H.264 (H264 in AVI and transport streams, AVC1 from MP4, Matroska and FLV)
//   "mpg1"    MPEG-1 video          "mpg2"  MPEG-2 video
//   "mpegAVI" MPEG-1/2 video named by a four-character code (mpg1, mpg2, MPEG, PIM1, ...) in AVI
//   "mjpg"    Motion JPEG           "dvsd"  DV (SD and HD variants)
//   "vp8"     VP8                   "vp9"   VP9           "theo" Theora
//   "div3"    MS-MPEG4 v3 (MP43, DIV3)  "mp42" MS-MPEG4 v2  "mp41" MS-MPEG4 v1
//   "wmv1", "wmv2", "wmv3"  Windows Media Video 7, 8, 9
//   "wvc1"    VC-1 advanced profile (WVC1, WMVA)   "wvp2"  WMV9 image (WVP2, WMVP)
//   "flv1"    Sorenson H.263 (Flash)   "h263"  H.263
//   "cvid"    Cinepak   "hfyu"  HuffYUV and FFVHuff   "ffv1"  FFV1   "hevc"  H.265
//   "rawv"    uncompressed pictures the program's filters cannot take as they are (YUV such as
//             I420, YV12, YUY2, NV12, UYVY; RGB other than bottom-up 24-bit), converted to
//             bottom-up RGB
//   and every other video format FFmpeg decodes, under FFmpeg's name for its codec ("vp6f",
//   "flashsv", "prores", ...).
//
// Audio decoder, key "Software\\GNU\\ffdshow_audio":
//   "mp3"  MPEG layer 3   "mp2"  MPEG layers 1 and 2   "ac3"  AC-3   "eac3"  E-AC-3
//   "dts"  DTS   "aac"  AAC (every AAC subtype)   "vorbis"  Vorbis   "opus"  Opus   "flac"  FLAC
//   "wma1" WMA v1   "wma2"  WMA v2   "wmapro"  WMA Pro and Lossless
//   "iadpcm" IMA ADPCM   "msadpcm"  Microsoft ADPCM   "g711"  A-law and mu-law
//   "pcm"  PCM of every sample size and float (converted to 16 bits)
//   and every other audio format FFmpeg decodes, under FFmpeg's name for its codec.
//
// Pure functions over constant tables; any thread.
#pragma once

#include <span>

#include "mediakit/MediaType.h"
#include "platform/Guid.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace tessaly {

enum class DecoderKind { Video, Audio };

// The value name covering a stream of `codec` arriving as `type` (the subtype tells the MPEG-4
// and MPEG-1/2 families apart), or null when the codec is not of the decoder's kind.
const char* decoderValueName(DecoderKind kind, const MediaType& type, AVCodecID codec);

// Every subtype registered for the decoder's input pin; the last, the null subtype, stands for
// any other (intelligent connection then offers the decoder every type of its major type).
std::span<const Guid> decoderInputSubtypes(DecoderKind kind);

}  // namespace tessaly
