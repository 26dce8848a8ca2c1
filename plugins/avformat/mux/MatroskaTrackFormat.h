// MatroskaTrackFormat: how one input of the Matroska multiplexer is stored as a track: its
// codec id and private data, the video or audio facts, the subtitle language and name, and how
// each packet is rewritten on its way into a block.
//
//   input                                  codec id            private data
//   H.264 (H264/X264/AVC1 and kin)         V_MPEG4/ISO/AVC     avcC (built from Annex B
//                                                              parameter sets when needed;
//                                                              packets become length-prefixed)
//   MPEG-4 ASP, RGB, any other four-cc     V_MS/VFW/FOURCC     BITMAPINFOHEADER (+ its extra)
//   MPEG-1 / MPEG-2 video                  V_MPEG1 / V_MPEG2   the sequence header
//   VP8                                    V_VP8               -
//   MP3 (tag 0x55)                         A_MS/ACM (9 bytes with the terminating zero)
//                                          followed at once by the 30-byte MPEGLAYER3WAVEFORMAT
//   MPEG audio layers 1/2                  A_MPEG/L1, A_MPEG/L2
//   AC-3, DTS                              A_AC3, A_DTS        -
//   AAC                                    A_AAC               AudioSpecificConfig (from the
//                                                              type, the ADTS header or made up;
//                                                              ADTS headers are taken off)
//   PCM / float                            A_PCM/INT/LIT, A_PCM/FLOAT/IEEE
//   Vorbis, Opus, FLAC                     A_VORBIS, A_OPUS, A_FLAC (their headers)
//   any other audio                        A_MS/ACM            WAVEFORMATEX
//   UTF-8 subtitles, text                  S_TEXT/UTF8         -
//   SSA / ASS                              S_TEXT/SSA, S_TEXT/ASS  the script header
//   DVD subtitles                          S_VOBSUB            the .idx text
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediakit/MediaType.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

enum class MatroskaTrackType : uint8_t { Video = 1, Audio = 2, Subtitle = 0x11 };

enum class MatroskaPacketRewrite {
    None,
    AnnexBToLengthPrefixed,  // H.264 from an Annex B encoder
    StripAdts,               // AAC with ADTS headers
    FlipRows,                // bottom-up RGB pictures, stored top-down
};

struct MatroskaTrackFormat {
    MatroskaTrackType type = MatroskaTrackType::Video;
    std::string codecId;  // may end in a zero byte (A_MS/ACM)
    std::vector<uint8_t> codecPrivate;
    MatroskaPacketRewrite rewrite = MatroskaPacketRewrite::None;
    // H.264 whose avcC must come from the first packet (Annex B without parameter sets in the
    // type), AAC whose AudioSpecificConfig must come from the first ADTS header.
    bool privateFromFirstPacket = false;
    // Video.
    uint32_t width = 0;
    uint32_t height = 0;
    ReferenceTime frameDuration = 0;
    uint32_t rowBytes = 0;  // FlipRows: bytes of one picture row
    // Audio.
    double samplingFrequency = 0;
    uint32_t channels = 0;
    uint32_t bitDepth = 0;
    uint64_t codecDelayNs = 0;
    uint64_t seekPreRollNs = 0;
    // Subtitles.
    std::string language;  // ISO 639-2, empty: not written
    std::string name;      // UTF-8, empty: not written
};

// The track for a connection type, or nothing when the Matroska multiplexer cannot store it.
std::optional<MatroskaTrackFormat> describeMatroskaTrack(const MediaType& type);

// Completes a track that takes its private data from its first packet. Leaves the track usable
// when the packet does not have what is needed: H.264 then falls back to V_MS/VFW/FOURCC with
// the Annex B data stored as it comes.
void completeMatroskaTrack(MatroskaTrackFormat& track, std::span<const uint8_t> firstPacket,
                           const MediaType& type);

}  // namespace tessaly
