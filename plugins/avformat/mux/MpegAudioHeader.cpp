/*
 * Decodes the fixed bit fields of a frame header and derives the frame's size and duration from
 * two lookup tables. Parsing rejects reserved codes first, so the later table lookups stay in
 * range. The comparison function then works on two parsed results and needs no bytes.
 */
#include "avformat/mux/MpegAudioHeader.h"

namespace tessaly {

namespace {

// Bitrates in kbps by [MPEG-1 or not][layer - 1][index].
constexpr uint16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

}  // namespace

std::optional<MpegAudioHeader> parseMpegAudioHeader(const uint8_t* p, size_t size) {
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    int versionBits = (p[1] >> 3) & 3;
    int layerBits = (p[1] >> 1) & 3;
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    // Must precede the lookups: bitrate index 15 and rate index 3 lie past the ends of the tables,
    // and layer bits 0 would give layer 4.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return std::nullopt;
    MpegAudioHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    bool mpeg1 = h.version == 1;
    h.bitrate = uint32_t(kBitrates[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex]) * 1000;
    h.sampleRate = kSampleRates[rateIndex] / (mpeg1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
    uint32_t padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * h.bitrate / h.sampleRate + padding) * 4;
    } else if (h.layer == 2 || mpeg1) {
        h.samplesPerFrame = 1152;
        // The factor is samples per frame over 8 bits: 1152 / 8 = 144. At 128000 bit/s and 44100
        // Hz without padding this gives 417 bytes, rounded down.
        h.frameBytes = 144 * h.bitrate / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = 576;
        h.frameBytes = 72 * h.bitrate / h.sampleRate + padding;
    }
    if (h.frameBytes < 4)
        return std::nullopt;
    return h;
}

// Bitrate and channel count may differ, so variable-bitrate frames still match.
bool sameMpegAudioStream(const MpegAudioHeader& a, const MpegAudioHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

}  // namespace tessaly
