// Small readings of media types shared by the multiplexers.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaType.h"
#include "platform/Guid.h"

namespace tessaly {

// The bitmap header of a video type (VideoInfo, VideoInfo2, MPEG1 or MPEG2 video) followed by
// the bytes the format block carries after it (palette or codec data; none for the MPEG
// layouts, whose trailing bytes are the sequence header). Nothing for other types.
struct VideoBitmap {
    BitmapInfoHeader bmi;
    std::vector<uint8_t> trailing;
    ReferenceTime avgTimePerFrame = 0;
};
std::optional<VideoBitmap> readVideoBitmap(const MediaType& type);

// The wave format of an audio type with FORMAT_WaveFormatEx, or nothing.
std::optional<WaveFormatEx> readWaveFormat(const MediaType& type);

// Audio families, by subtype or wave format tag.
enum class AudioFamily {
    Pcm,
    Float,
    MpegLayer3,
    MpegAudio,
    Ac3,
    Dts,
    Aac,
    Vorbis,
    Opus,
    Flac,
    Other
};
AudioFamily audioFamily(const MediaType& type, const WaveFormatEx& wfx);

}  // namespace tessaly
