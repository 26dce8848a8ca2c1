// The media type rules of the post processors: which stream types each kind takes in front of
// each multiplexer, and the type it hands on.
//
// Accepted input (postProcessorCheckInputType), tested major type, then format type, then subtype:
//   video into WMV:            Video, FORMAT_VideoInfo, RGB24
//   video into AVI / Matroska: Video, FORMAT_VideoInfo, RGB24 or a four-character-code subtype
//                              ({XXXXXXXX-0000-0010-8000-00AA00389B71})
//   video into Matroska also:  Video, FORMAT_MPEG2Video, AVC1 or H264 (H.264 as MP4 and
//                              Matroska sources hold it, passed through unchanged)
//   audio into WMV:            Audio, FORMAT_WaveFormatEx, PCM
//   audio into Matroska:       Audio, FORMAT_WaveFormatEx, a four-character-code subtype
//   audio into AVI:            as Matroska, with a non-zero nAvgBytesPerSec
//   generic:                   every type
// An unknown multiplexer value is treated as AVI, an unknown stream kind as generic.
//
// Output type (postProcessorOutputType): the input type, except
//   - MPEG audio (wave tag 0x55 or 0x50) leaves with nBlockAlign 1;
//   - text for Matroska leaves as a UTF-8 subtitle stream: MEDIATYPE_Subtitle,
//     MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo with a 520-byte SUBTITLEINFO (language "eng", no
//     track name), not fixed-size;
//   - a UTF-8 subtitle stream for AVI leaves as MEDIATYPE_Text, not fixed-size, without a format
//     block (subtype and format type stay).
//
// Pure functions; any thread.
#pragma once

#include "filters/MuxKind.h"
#include "mediakit/MediaType.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"

namespace tessaly {

// S_OK or VFW_E_TYPE_NOT_ACCEPTED.
HRESULT postProcessorCheckInputType(PostProcessorKind kind, const MediaType& type);

MediaType postProcessorOutputType(PostProcessorKind kind, const MediaType& input);

// S_OK when `out` equals the output type of `in` in major type, subtype, format type and format
// bytes; else VFW_E_TYPE_NOT_ACCEPTED.
HRESULT postProcessorCheckTransform(PostProcessorKind kind, const MediaType& in,
                                    const MediaType& out);

}  // namespace tessaly
