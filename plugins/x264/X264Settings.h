// X264Settings: the x264 compressor's configuration record, 9048 bytes, numbers 32-bit
// little-endian. IAMVfwCompressDialogs moves it whole (GetState, SetState, and the driver message
// ICM_SETSTATE 0x5001 with the record and its size).
//
//   offset  field
//      0    reserved (carried unchanged)
//      4    rate control: 0 constant quality (rate factor), 1 constant quantizer, 3 average
//           bitrate in one pass; other values are refused (2 is a two-pass mode this build does
//           not offer)
//      8    quantizer for rate control 1 (0..69)
//     12    rate factor x 10 for rate control 0 (10..510; 0 means 230, i.e. 23.0)
//     16    bitrate in kbit/s for rate control 3 (1..200000)
//     20    passes: 1 (0 also means one pass; other values are refused)
//     24    reserved  28  reserved (carried unchanged)
//     32    entropy coding: 1 CABAC, 0 CAVLC
//     36    two-pass statistics file name, 260 bytes of NUL-terminated text (carried unchanged;
//           never opened)
//    296    speed preset: 0 medium (x264's default), 1 ultrafast, 2 superfast, 3 veryfast,
//           4 faster, 5 fast, 6 medium, 7 slow, 8 slower, 9 veryslow, 10 placebo
//    300    tuning: 0 none, 1 film, 2 animation, 3 grain, 4 stillimage, 5 psnr, 6 ssim,
//           7 fastdecode, 8 zerolatency
//    304    profile: 0 automatic, 1 baseline, 2 main, 3 high
//    308    level x 10 (0 automatic; 10..62)
//    312    B-frames between references (0..16; 0 none, so packets leave in display order)
//    316    longest key frame distance in frames (0 means 250)
//    320    shortest key frame distance (0: x264 chooses)
//    324    reference frames (0: the preset's; at most 16)
//    328    encoder threads (0: x264 chooses; at most 64)
//    332    VBV maximum rate in kbit/s (0: none)   336  VBV buffer in kbit (0: none)
//    340    rate control look-ahead in frames (0: the preset's; at most 250)
//    344    reserved (carried unchanged)
//   4424    four-character code of the output type: "H264", "h264", "X264" or "x264" (0 means
//           "H264"); the stream is Annex B whatever the code
//   4428    reserved (carried unchanged) up to the end at 9048
//
// The program's preset fills 4 (3), 8 (26), 12 (260), 16, 20 (1), 32 (1), 36 (".\\x264.stats")
// and 4424 ("H264"), and of the rest the profile (304), B-frames (312, three) and the key frame
// distance (316): a one-pass average-bitrate encode, CABAC, preset medium.
//
// Pure value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

struct X264Settings {
    static constexpr size_t kRecordSize = 9048;
    static constexpr size_t kStatsFileSize = 260;

    enum class RateControl : uint32_t {
        ConstantQuality = 0,
        ConstantQuantizer = 1,
        AverageBitrate = 3
    };

    RateControl rateControl = RateControl::AverageBitrate;
    uint32_t quantizer = 26;
    uint32_t rateFactorTenths = 260;
    uint32_t bitrateKbps = 800;
    uint32_t passes = 1;
    uint32_t cabac = 1;
    std::string statsFile = ".\\x264.stats";
    uint32_t preset = 0;
    uint32_t tune = 0;
    uint32_t profile = 0;
    uint32_t levelTenths = 0;
    uint32_t bFrames = 0;
    uint32_t keyIntervalMax = 0;
    uint32_t keyIntervalMin = 0;
    uint32_t referenceFrames = 0;
    uint32_t threads = 0;
    uint32_t vbvMaxRateKbps = 0;
    uint32_t vbvBufferKbit = 0;
    uint32_t lookahead = 0;
    uint32_t fourCc = 0x34363248;  // "H264"

    // Reads a record; nothing when its size is not kRecordSize or a field is out of range.
    static std::optional<X264Settings> parse(std::span<const uint8_t> record);
    // Writes the fields into a copy of `base` (kRecordSize bytes whose reserved bytes are kept;
    // empty: zeros).
    std::vector<uint8_t> toRecord(std::span<const uint8_t> base = {}) const;

    // x264's names for the preset, tuning and profile fields (null: leave x264's default).
    const char* presetName() const;
    const char* tuneName() const;
    const char* profileName() const;
    uint32_t outputFourCc() const { return fourCc ? fourCc : 0x34363248; }
};

}  // namespace tessaly
