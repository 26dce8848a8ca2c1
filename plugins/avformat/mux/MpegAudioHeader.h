// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, layers I to III): the four bytes that
// open every frame give its length and the number of samples it decodes to. Writers use them to
// cut an MPEG audio byte stream into whole frames.
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessaly {

struct MpegAudioHeader {
    int version = 1;          // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int layer = 3;            // 1, 2 or 3
    uint32_t bitrate = 0;     // bits per second
    uint32_t sampleRate = 0;  // Hz
    uint32_t channels = 2;    // 1 for single channel, else 2
    uint32_t frameBytes = 0;  // the whole frame, header included
    uint32_t samplesPerFrame = 0;
};

// The header at `p` (at least 4 bytes readable), or nothing when the bytes are not a valid
// header (no sync, reserved values, free-format bitrate).
std::optional<MpegAudioHeader> parseMpegAudioHeader(const uint8_t* p, size_t size);

// True when `a` and `b` are headers of the same stream (version, layer and sample rate agree).
bool sameMpegAudioStream(const MpegAudioHeader& a, const MpegAudioHeader& b);

}  // namespace tessaly
