// AviStreamFormat: how one input of the AVI multiplexer is stored: its stream header type and
// handler, the format chunk ("strf"), the chunk code suffix, and how its chunks count time.
//
// Video: a BITMAPINFOHEADER (uncompressed RGB, or any four-character code); one chunk per
// frame, "dc" (compressed) or "db" (uncompressed); the frame rate comes from AvgTimePerFrame.
// Audio: the WAVEFORMATEX as connected; chunks "wb". How chunks count time:
// - Frames: MPEG audio (tags 0x55 and 0x50, the MPEG audio subtypes), AC-3 and DTS: the byte
//   stream is cut into whole frames, one chunk per frame, scale = samples per frame, rate =
//   sample rate, sample size 0, and nBlockAlign declares a frame (AudioFrameHeader.h), so that
//   variable bitrates stay in sync. A stream whose frames cannot be found is stored as Bytes.
// - Packets: AAC: one chunk per sample, 1024 samples each, sample size 0, nBlockAlign the
//   largest AAC frame (768 bytes per channel).
// - Bytes: everything else (PCM, ...): scale = block alignment, rate = bytes per second,
//   sample size = block alignment; a chunk holds any whole number of blocks.
// Text ("txts"): one chunk "tx" per sample.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "avformat/mux/AudioFrameHeader.h"
#include "mediakit/MediaType.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

enum class AviStreamKind { Video, Audio, Text };
enum class AviAudioTiming { Bytes, Frames, Packets };

struct AviStreamFormat {
    AviStreamKind kind = AviStreamKind::Video;
    uint32_t fccType = 0;       // 'vids', 'auds', 'txts'
    uint32_t fccHandler = 0;    // the compression code of video, 0 otherwise
    std::vector<uint8_t> strf;  // the format chunk's data, padded to an even length
    char suffix[2] = {'d', 'c'};
    // Video.
    ReferenceTime frameDuration = 0;  // 0 when the type does not say
    int32_t width = 0;
    int32_t height = 0;
    // Audio.
    AviAudioTiming timing = AviAudioTiming::Bytes;
    AudioFrameKind frameKind = AudioFrameKind::Mpeg;  // Frames
    uint16_t formatTag = 0;
    uint32_t blockAlign = 1;
    uint32_t avgBytesPerSec = 0;
    uint32_t samplesPerSec = 0;
};

// The stored form of a connection type, or nothing when the AVI multiplexer cannot take it.
std::optional<AviStreamFormat> describeAviStream(const MediaType& type);

}  // namespace tessaly
