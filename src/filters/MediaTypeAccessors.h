// Small readers of the fields of a media type that the conversion plan, the input probing and the
// video filters ask for: audio rate and bitrate, video bitrate, frame duration, the bitmap header,
// the interlace flag and the picture aspect.
//
// Every accessor takes a media type (null allowed) and answers 0 (or nothing) when the type is
// null, when its format type is not one of those the accessor names, or when the format block is
// too short to hold the field asked for. Unlike the framework this replaces, the block's own length
// is always respected: nothing is ever read past the end of the format bytes.
//
// Pure functions of their argument; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaType.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

// FORMAT_WaveFormatEx: nAvgBytesPerSec * 8, bits per second (32-bit arithmetic).
uint32_t FormatAudioBitrate(const MediaType* type);
// FORMAT_WaveFormatEx: nAvgBytesPerSec.
uint32_t FormatAudioBytesPerSecond(const MediaType* type);
// FORMAT_WaveFormatEx: nSamplesPerSec.
uint32_t FormatAudioSampleRate(const MediaType* type);

// FORMAT_VideoInfo or FORMAT_VideoInfo2: dwBitRate.
uint32_t FormatVideoBitrate(const MediaType* type);
// FORMAT_VideoInfo or FORMAT_VideoInfo2: AvgTimePerFrame in 100-ns units.
ReferenceTime FormatFrameDuration(const MediaType* type);
// FORMAT_VideoInfo (header at format offset 48) or FORMAT_VideoInfo2 (offset 72): a copy of the
// BITMAPINFOHEADER; nothing when the block ends before the header's 40 bytes.
std::optional<BitmapInfoHeader> FormatBitmapHeader(const MediaType* type);
// FORMAT_VideoInfo2 only: dwInterlaceFlags & AMINTERLACE_IsInterlaced (0 or 1); 0 for
// FORMAT_VideoInfo.
uint32_t FormatIsInterlaced(const MediaType* type);
// FORMAT_VideoInfo: biWidth / biHeight of the bitmap header; FORMAT_VideoInfo2:
// dwPictAspectRatioX / dwPictAspectRatioY, read as signed 32-bit values.
int32_t FormatPictureAspectX(const MediaType* type);
int32_t FormatPictureAspectY(const MediaType* type);

}  // namespace tessaly
