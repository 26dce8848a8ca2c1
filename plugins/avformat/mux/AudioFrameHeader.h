// Frame headers of the compressed audio formats that AVI stores one frame per chunk: MPEG audio
// (MPEG-1, MPEG-2 and MPEG-2.5, layers I to III), AC-3 and E-AC-3, and DTS (16-bit big-endian
// core). The few bytes that open every frame give its length and the number of samples it
// decodes to, so a byte stream can be cut into whole frames.
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessaly {

enum class AudioFrameKind { Mpeg, Ac3, Dts };

struct AudioFrameHeader {
    AudioFrameKind kind = AudioFrameKind::Mpeg;
    uint32_t frameBytes = 0;  // the whole frame, header included
    uint32_t samplesPerFrame = 0;
    uint32_t sampleRate = 0;  // Hz
    uint32_t variant = 0;     // MPEG version and layer, AC-3 or E-AC-3: equal within a stream
};

// Bytes a header needs to be read.
inline constexpr size_t kAudioFrameHeaderBytes = 12;

// The header of `kind` at `p`, or nothing when the bytes are not a valid header. Reads at most
// kAudioFrameHeaderBytes and never more than `size`.
std::optional<AudioFrameHeader> parseAudioFrameHeader(AudioFrameKind kind, const uint8_t* p,
                                                      size_t size);

// True when `a` and `b` can be frames of the same stream.
bool sameAudioStream(const AudioFrameHeader& a, const AudioFrameHeader& b);

// The nBlockAlign a variable-bitrate AVI stream of this kind declares: MPEG audio the samples
// per frame (the common convention), the others the largest frame they can have, so that every
// chunk counts as one frame.
uint16_t aviFrameBlockAlign(const AudioFrameHeader& first);

}  // namespace tessaly
