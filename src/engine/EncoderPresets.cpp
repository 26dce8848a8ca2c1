#include "engine/EncoderPresets.h"

#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Guid.h"

namespace tessaly {

namespace {

void put32(std::vector<uint8_t>& record, size_t offset, uint32_t value) {
    storeLe32(record.data() + offset, value);
}

void putText(std::vector<uint8_t>& record, size_t offset, const char* text) {
    std::memcpy(record.data() + offset, text, std::strlen(text));
}

// Fields of the Xvid configuration record that the program fixes.
constexpr size_t kXvidModeOffset = 0;
constexpr size_t kXvidBitrateOffset = 4;
constexpr size_t kXvidDesiredSizeOffset = 8;
constexpr size_t kXvidStatsFileOffset = 12;
constexpr size_t kXvidDivxWord1Offset = 3472;  // player profile: 0 Xvid, 1 DivX compatible
constexpr size_t kXvidDivxWord2Offset = 3492;  // tool flags
// Settings of our choosing: key frames at least every 250 frames (10 s at 25 fps) so that
// players seek quickly, and the most thorough motion search, which costs little beside the
// decoding and resampling of the conversion.
constexpr size_t kXvidKeyIntervalOffset = 3484;
constexpr size_t kXvidMotionEffortOffset = 3488;
constexpr uint32_t kXvidKeyInterval = 250;
constexpr uint32_t kXvidMotionEffort = 6;
// The DivX word adds rate-distortion decisions, which done thoroughly cost five times the rest
// of the encoder. Made fast and with a light motion search (whose refinement the decisions redo
// anyway) they cost what the Xvid preset costs and still give a better picture per bit: on a
// minute of grainy 576i at 6.3 Mb/s, effort 2 took 0.99x the Xvid preset's encoding time for
// SSIM 0.9822 against 0.9812 at the same size; effort 4 took 1.18x for 0.9825.
constexpr size_t kXvidDecisionDepthOffset = 3508;
constexpr uint32_t kDivxMotionEffort = 2;
constexpr uint32_t kDivxDecisionDepthFast = 1;

std::vector<uint8_t> xvidRecord() {
    std::vector<uint8_t> r(kXvidStateSize, 0);
    put32(r, kXvidModeOffset, 0);
    put32(r, kXvidBitrateOffset, 700);
    put32(r, kXvidDesiredSizeOffset, 570000);
    putText(r, kXvidStatsFileOffset, ".\\video.pass");
    put32(r, kXvidDivxWord1Offset, 0);
    put32(r, kXvidDivxWord2Offset, 0x10F);
    put32(r, kXvidKeyIntervalOffset, kXvidKeyInterval);
    put32(r, kXvidMotionEffortOffset, kXvidMotionEffort);
    return r;
}

// Fields of the x264 configuration record that the program fixes: average bitrate in one pass
// (3 at 4), quantizer 26 and rate factor 26.0 for the other modes, one pass, CABAC.
constexpr size_t kX264BitrateOffset = 16;
constexpr size_t kX264StatsFileOffset = 36;
constexpr size_t kX264FourCcOffset = 4424;
constexpr size_t kX264ProfileOffset = 304;
constexpr size_t kX264BFramesOffset = 312;
constexpr size_t kX264KeyIntervalOffset = 316;
constexpr uint32_t kX264ProfileHigh = 3;
constexpr uint32_t kX264BFrames = 3;
constexpr uint32_t kX264KeyInterval = 250;

std::vector<uint8_t> x264Record() {
    std::vector<uint8_t> r(kX264StateSize, 0);
    put32(r, 4, 3);
    put32(r, 8, 26);
    put32(r, 12, 260);
    put32(r, kX264BitrateOffset, 800);
    put32(r, 20, 1);
    put32(r, 32, 1);
    putText(r, kX264StatsFileOffset, ".\\x264.stats");
    putText(r, kX264FourCcOffset, "H264");
    // Settings of our choosing: the high profile (8x8 transforms), key frames at least every
    // 250 frames, and three B-frames placed adaptively as x264's "medium" does (B-frames buy
    // more picture per bit than anything else the encoder offers); speed preset, reference frames
    // and look-ahead stay "medium". The packets leave in decode order with their presentation
    // times, which the post processor and the Matroska writer keep.
    put32(r, kX264ProfileOffset, kX264ProfileHigh);
    put32(r, kX264BFramesOffset, kX264BFrames);
    put32(r, kX264KeyIntervalOffset, kX264KeyInterval);
    return r;
}

}  // namespace

const EncoderPreset& xvidPreset() {
    static const EncoderPreset preset{xvidRecord(), kXvidBitrateOffset, makeFourCc("XVID")};
    return preset;
}

const EncoderPreset& divxPreset() {
    static const EncoderPreset preset = [] {
        EncoderPreset p{xvidRecord(), kXvidBitrateOffset, makeFourCc("DIVX")};
        put32(p.bytes, kXvidDivxWord1Offset, 1);
        put32(p.bytes, kXvidDivxWord2Offset, 0x1CF);
        put32(p.bytes, kXvidMotionEffortOffset, kDivxMotionEffort);
        put32(p.bytes, kXvidDecisionDepthOffset, kDivxDecisionDepthFast);
        return p;
    }();
    return preset;
}

const EncoderPreset& x264Preset() {
    static const EncoderPreset preset{x264Record(), kX264BitrateOffset, makeFourCc("H264")};
    return preset;
}

}  // namespace tessaly
