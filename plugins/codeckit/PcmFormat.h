// 16-bit PCM media types, as the decoders produce them and the compressors take them, read and
// built through the shared media type mapping (common/MediaTypeMapping.h): WAVEFORMATEX (tag 1)
// for one or two channels, WAVEFORMATEXTENSIBLE (PCM sub-format, channel mask) for more.
#pragma once

#include <cstdint>
#include <optional>

#include "mediakit/MediaType.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace tessaly {

struct PcmInput {
    uint32_t sampleRate = 0;
    int channels = 0;
    uint32_t channelMask = 0;  // speaker positions (WAVE_FORMAT_EXTENSIBLE bits); 0 when not given
    int blockAlign = 0;
};

// The facts of a 16-bit PCM audio type, or nothing for any other type (other sample sizes,
// compressed audio, 0 or more than 8 channels, a rate outside 1000..384000 Hz).
std::optional<PcmInput> readPcm16Input(const MediaType& type);

// A 16-bit PCM type for a rate and channel layout (FFmpeg's speaker bits are WAVE's).
MediaType makePcm16Type(int sampleRate, const AVChannelLayout& layout);

}  // namespace tessaly
