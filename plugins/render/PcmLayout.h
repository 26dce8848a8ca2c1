// PcmLayout: the uncompressed sound the audio renderer plays, read from a media type.
#pragma once

#include <cstdint>
#include <optional>

#include "mediakit/MediaType.h"

namespace tessaly {

enum class PcmSample { UInt8, Int16, Int32, Float32 };

struct PcmLayout {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    PcmSample sample = PcmSample::Int16;
    uint16_t blockAlign = 0;  // bytes per frame of all channels
    uint32_t bytesPerSecond = 0;
    friend bool operator==(const PcmLayout&, const PcmLayout&) = default;
};

// The layout of `type` when the audio renderer plays it: major type Audio, format WaveFormatEx,
// subtype PCM (8, 16 or 32 bits) or IEEE_FLOAT (32 bits) agreeing with the wave format tag (or
// with the sub-format of WAVE_FORMAT_EXTENSIBLE), 1 to 8 channels, 1 kHz to 384 kHz, and a block
// alignment of whole samples of every channel.
std::optional<PcmLayout> readPcmLayout(const MediaType& type);

}  // namespace tessaly
