// XvidSettings: the Xvid compressor's configuration record, 3532 bytes, all numbers 32-bit
// little-endian. This is the state that IAMVfwCompressDialogs GetState/SetState move whole.
//
//   offset  field
//      0    rate control: 0 one-pass average bitrate (the bitrate below), 1 constant quantizer
//      4    bitrate in kbit/s (1..100000; used by rate control 0)
//      8    desired file size in KiB for a two-pass encode (carried unchanged; this component
//           encodes in one pass)
//     12    two-pass statistics file name, 260 bytes of NUL-terminated text (carried unchanged;
//           never opened)
//    272    reserved (carried unchanged)
//   3472    player profile: 0 Xvid (MPEG-4 Advanced Simple, every tool allowed), 1 DivX
//           compatible (no quarter-pel or global motion compensation, at most one B-frame
//           between references, as DivX-certified players require)
//   3476    quantizer for rate control 1 (1..31; 0 means 4)
//   3480    B-frames between references (0..4; 0: none, so decode order is display order)
//   3484    longest distance between key frames in frames (0 means 300)
//   3488    motion search effort (1..6; 0 means 4)
//   3492    tool flags: 0x001 trellis quantization, 0x002 four motion vectors per macroblock,
//           0x004 adaptive quantization (luminance masking), 0x008 chroma motion search,
//           0x010 quarter-pel motion, 0x020 global motion compensation, 0x040 closed GOPs,
//           0x080 rate-distortion macroblock decisions, 0x100 H.263 quantization (else MPEG
//           quantization matrices); other bits must be 0
//   3496    smallest quantizer (0 means 2)     3500  largest quantizer (0 means 31)
//   3504    encoder threads (0: one per processor; at most 64)
//   3508    depth of the rate-distortion decisions (flag 0x080): 0 thorough (the mode of every
//           macroblock and the refinement of its motion vectors weighed by their cost in bits),
//           1 fast (the mode weighed by its cost, the search refined on whole macroblocks
//           only: most of the gain at a fifth of the cost); other values are refused
//   3512    reserved (carried unchanged) up to the end at 3532
//
// The program's presets fill offsets 0 (0), 4, 8 (570000), 12 (".\\video.pass"), 3472 (0 Xvid,
// 1 DivX) and 3492 (0x10F Xvid, 0x1CF DivX: the DivX preset adds closed GOPs and rate-distortion
// decisions), and of the rest the key frame distance (3484) and the motion search effort (3488);
// the DivX preset makes its decisions fast (3508).
//
// Pure value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

struct XvidSettings {
    static constexpr size_t kRecordSize = 3532;
    static constexpr size_t kStatsFileSize = 260;

    enum class RateControl : uint32_t { AverageBitrate = 0, ConstantQuantizer = 1 };
    enum class Profile : uint32_t { Xvid = 0, DivxCompatible = 1 };
    enum class DecisionDepth : uint32_t { Thorough = 0, Fast = 1 };
    enum Flag : uint32_t {
        kTrellis = 0x001,
        kFourMotionVectors = 0x002,
        kAdaptiveQuantization = 0x004,
        kChromaMotion = 0x008,
        kQuarterPel = 0x010,
        kGlobalMotion = 0x020,
        kClosedGop = 0x040,
        kRateDistortion = 0x080,
        kH263Quantization = 0x100,
        kAllFlags = 0x1FF,
    };

    RateControl rateControl = RateControl::AverageBitrate;
    uint32_t bitrateKbps = 700;
    uint32_t twoPassSizeKiB = 570000;
    std::string statsFile = ".\\video.pass";
    Profile profile = Profile::Xvid;
    uint32_t quantizer = 0;
    uint32_t bFrames = 0;
    uint32_t keyInterval = 0;
    uint32_t motionEffort = 0;
    uint32_t flags =
        kTrellis | kFourMotionVectors | kAdaptiveQuantization | kChromaMotion | kH263Quantization;
    uint32_t minQuantizer = 0;
    uint32_t maxQuantizer = 0;
    uint32_t threads = 0;
    DecisionDepth decisionDepth = DecisionDepth::Thorough;

    // Reads a record; nothing when its size is not kRecordSize or a field is out of range.
    static std::optional<XvidSettings> parse(std::span<const uint8_t> record);
    // Writes the fields into a copy of `base` (a record of kRecordSize whose reserved bytes are
    // kept; empty: zeros).
    std::vector<uint8_t> toRecord(std::span<const uint8_t> base = {}) const;

    // The values the settings stand for, with 0 meaning "default" resolved and the DivX profile's
    // restrictions applied.
    uint32_t effectiveQuantizer() const { return quantizer ? quantizer : 4; }
    uint32_t effectiveKeyInterval() const { return keyInterval ? keyInterval : 300; }
    uint32_t effectiveMotionEffort() const { return motionEffort ? motionEffort : 4; }
    uint32_t effectiveBFrames() const;
    uint32_t effectiveFlags() const;
};

}  // namespace tessaly
