// The codec state records the fixed-encoder formats give their video compressors: the Xvid
// compressor's 3532-byte configuration record (XVID-AVI, and with two words changed DIVX-AVI)
// and the x264 compressor's 9048-byte record (X264-MKV). The engine changes only the bitrate
// field before sending a record; everything else is the settings chosen here.
//
// The records are built once and never change; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

inline constexpr size_t kXvidStateSize = 3532;
inline constexpr size_t kX264StateSize = 9048;

struct EncoderPreset {
    std::vector<uint8_t> bytes;  // the whole record, its size the codec's state size
    size_t bitrateOffset = 0;    // 32-bit little-endian kbps
    uint32_t fourCc = 0;         // the code stamped into the compressor's output type
};

// Xvid: mode 0 (single pass, target bitrate) at 0, bitrate 700 kbps at 4, 570000 at 8, the
// statistics file ".\\video.pass" at 12 (260 bytes), tool flags 0x10F at 3492 (trellis, four
// motion vectors, adaptive quantization, chroma motion, H.263 quantization), key frames every
// 250 frames at most (3484) and motion search effort 6 (3488); code "XVID".
const EncoderPreset& xvidPreset();
// As the Xvid preset, except 1 at offset 3472 (0 in Xvid) and 0x1CF at 3492 (0x10F in Xvid),
// which add closed GOPs and rate-distortion decisions, and, so that those cost no more than the
// Xvid preset, motion search effort 4 (3488) and fast decisions (1 at 3508); code "DIVX".
const EncoderPreset& divxPreset();
// x264: 3 at 4, 26 at 8, 260 at 12, bitrate 800 kbps at 16, 1 at 20 and at 32, the statistics
// file ".\\x264.stats" from 36, the code "H264" at 4424, the high profile (3 at 304), three
// B-frames (312) and key frames every 250 frames at most (316); code "H264".
const EncoderPreset& x264Preset();

}  // namespace tessaly
