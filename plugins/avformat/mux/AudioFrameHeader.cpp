/*
 * Reads the opening bytes of an MPEG audio, AC-3, E-AC-3 or DTS frame and works out its length,
 * sample count and sample rate from bit fields and small tables. parseAudioFrameHeader picks the
 * parser by kind, and a parser returns nothing when the sync bytes do not match, too few bytes are
 * given or a field holds a value it cannot use. Sync patterns can occur by chance inside a frame,
 * so a caller can compare two results with sameAudioStream before it relies on them.
 */
#include "avformat/mux/AudioFrameHeader.h"

namespace tessaly {

namespace {

// MPEG audio bitrates in kbps by [MPEG-1 or not][layer - 1][index].
constexpr uint16_t kMpegBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr uint32_t kMpegRates[3] = {44100, 48000, 32000};

// AC-3 frame sizes in 16-bit words by [frmsizecod / 2][fscod] (48, 44.1, 32 kHz); odd codes
// add one word at 44.1 kHz.
constexpr uint16_t kAc3Words[19][3] = {
    {64, 69, 96},     {80, 87, 120},      {96, 104, 144},     {112, 121, 168},   {128, 139, 192},
    {160, 174, 240},  {192, 208, 288},    {224, 243, 336},    {256, 278, 384},   {320, 348, 480},
    {384, 417, 576},  {448, 487, 672},    {512, 557, 768},    {640, 696, 960},   {768, 835, 1152},
    {896, 975, 1344}, {1024, 1114, 1536}, {1152, 1253, 1728}, {1280, 1393, 1920}};
constexpr uint32_t kAc3Rates[3] = {48000, 44100, 32000};

constexpr uint32_t kDtsRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                    44100, 0,    0,     12000, 24000, 48000, 0,     0};

// The bytes FF FB 90 00 give version bits 3 (MPEG-1), layer bits 1 (layer III), bitrate index 9
// (128 kbps) and rate index 0 (44100 Hz), so the frame has 144 * 128000 / 44100 = 417 bytes and
// 1152 samples.
std::optional<AudioFrameHeader> parseMpeg(const uint8_t* p, size_t size) {
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    int versionBits = (p[1] >> 3) & 3;
    int layerBits = (p[1] >> 1) & 3;
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    // Bitrate index 0 names no bitrate, so no length could be computed from it, and 15 lies past
    // the end of the 15-entry table rows.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return std::nullopt;
    int layer = 4 - layerBits;
    bool mpeg1 = versionBits == 3;
    uint32_t bitrate = uint32_t(kMpegBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex]) * 1000;
    AudioFrameHeader h;
    h.kind = AudioFrameKind::Mpeg;
    // The table holds the MPEG-1 rates; version bits 2 halve them and version bits 0 quarter them:
    // 44100, 22050, 11025.
    h.sampleRate = kMpegRates[rateIndex] / (mpeg1 ? 1 : versionBits == 2 ? 2 : 4);
    h.variant = uint32_t(versionBits << 2 | layer);
    uint32_t padding = (p[2] >> 1) & 1;
    if (layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * bitrate / h.sampleRate + padding) * 4;
    } else if (layer == 2 || mpeg1) {
        h.samplesPerFrame = 1152;
        h.frameBytes = 144 * bitrate / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = 576;
        h.frameBytes = 72 * bitrate / h.sampleRate + padding;
    }
    if (h.frameBytes < 4)
        return std::nullopt;
    return h;
}

std::optional<AudioFrameHeader> parseAc3(const uint8_t* p, size_t size) {
    if (size < 6 || p[0] != 0x0B || p[1] != 0x77)
        return std::nullopt;
    // AC-3 and E-AC-3 share the sync word and keep this field in the same place, so it decides how
    // the bytes before it are read.
    int bsid = p[5] >> 3;
    AudioFrameHeader h;
    h.kind = AudioFrameKind::Ac3;
    if (bsid <= 10) {
        int fscod = p[4] >> 6;
        int frmsizecod = p[4] & 0x3F;
        if (fscod == 3 || frmsizecod >= 38)
            return std::nullopt;
        // With fscod 1 and frmsizecod 29, row 14 gives 835 words; the odd code makes it 836, so
        // the frame has 1672 bytes.
        uint32_t words = kAc3Words[frmsizecod / 2][fscod];
        if (fscod == 1 && (frmsizecod & 1))
            ++words;
        h.frameBytes = words * 2;
        h.samplesPerFrame = 1536;
        h.sampleRate = kAc3Rates[fscod];
        h.variant = 0;
        return h;
    }
    if (bsid > 16)
        return std::nullopt;
    // E-AC-3.
    uint32_t words = ((uint32_t(p[2]) & 7) << 8 | p[3]) + 1;
    int fscod = p[4] >> 6;
    int blocks = 6;
    // With fscod 3 the next two bits select a halved rate instead of a block count, and the frame
    // keeps its six blocks.
    if (fscod == 3) {
        int fscod2 = (p[4] >> 4) & 3;
        if (fscod2 == 3)
            return std::nullopt;
        h.sampleRate = kAc3Rates[fscod2] / 2;
    } else {
        static const int kBlocks[4] = {1, 2, 3, 6};
        blocks = kBlocks[(p[4] >> 4) & 3];
        h.sampleRate = kAc3Rates[fscod];
    }
    // The size field holds the words minus one in 11 bits, so a frame has at most 2048 words, the
    // 4096 bytes aviFrameBlockAlign declares.
    h.frameBytes = words * 2;
    h.samplesPerFrame = uint32_t(blocks) * 256;
    h.variant = 1;
    return h;
}

std::optional<AudioFrameHeader> parseDts(const uint8_t* p, size_t size) {
    if (size < 10 || p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01)
        return std::nullopt;
    // Both counts are stored minus one and straddle bytes: 3C 7D B0 in p[5] to p[7], with the low
    // bit of p[4] clear, means 16 blocks (512 samples) and 2012 bytes.
    uint32_t blocks = ((uint32_t(p[4]) & 1) << 6 | p[5] >> 2) + 1;
    uint32_t frameBytes = ((uint32_t(p[5]) & 3) << 12 | uint32_t(p[6]) << 4 | p[7] >> 4) + 1;
    uint32_t rate = kDtsRates[(p[8] >> 2) & 0xF];
    if (frameBytes < 96 || rate == 0 || blocks < 5)
        return std::nullopt;
    AudioFrameHeader h;
    h.kind = AudioFrameKind::Dts;
    h.frameBytes = frameBytes;
    h.samplesPerFrame = blocks * 32;
    h.sampleRate = rate;
    return h;
}

}  // namespace

std::optional<AudioFrameHeader> parseAudioFrameHeader(AudioFrameKind kind, const uint8_t* p,
                                                      size_t size) {
    switch (kind) {
        case AudioFrameKind::Mpeg:
            return parseMpeg(p, size);
        case AudioFrameKind::Ac3:
            return parseAc3(p, size);
        case AudioFrameKind::Dts:
            return parseDts(p, size);
    }
    return std::nullopt;
}

// Frame length is left out of the comparison because it changes from frame to frame with variable
// bitrate or padding.
bool sameAudioStream(const AudioFrameHeader& a, const AudioFrameHeader& b) {
    return a.kind == b.kind && a.variant == b.variant && a.sampleRate == b.sampleRate;
}

uint16_t aviFrameBlockAlign(const AudioFrameHeader& first) {
    switch (first.kind) {
        case AudioFrameKind::Mpeg:
            return uint16_t(first.samplesPerFrame);
        case AudioFrameKind::Ac3:
            return first.variant == 0 ? 3840 : 4096;
        case AudioFrameKind::Dts:
            return 16384;
    }
    return 1;
}

}  // namespace tessaly
