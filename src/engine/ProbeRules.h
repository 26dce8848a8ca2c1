// The arithmetic of input probing: display texts of duration, size and bitrate, and the bitrate
// estimates for inputs whose headers do not state them. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// "%H:%M:%S" of the whole seconds of `seconds` (hours within the day: 25 h shows "01:00:00");
// a negative or undefined duration shows "00:00:00".
std::string durationText(double seconds);
// "%.2f GB" from 2^30 bytes, "%.2f MB" from 2^20, else "%.2f KB" (units of 1024).
std::string sizeText(uint64_t bytes);
// "%.2f Gbps" from 10^9, "%.2f Mbps" from 10^6, else "%.2f kbps" (decimal units).
std::string bitrateText(double bitsPerSecond);

struct InputBitrates {
    uint32_t total = 0;  // bits per second, 0 when the duration is unknown
    uint32_t audio = 0;
    uint32_t video = 0;
    bool totalKnown = false;  // the duration was positive
    double totalExact = 0.0;  // size x 8 / duration, for the text
};

// From the input size and duration and the headers' bitrates (0 when a header states none):
// total = size x 8 / duration (only for a positive duration; beyond 32 bits it saturates).
// Audio without a stated bitrate: what the total leaves beside the stated video bitrate, or,
// with no video bitrate either, half the total but at most 640000. Video: the total less the
// audio when it states nothing or more than that. Without a duration, or when the audio exceeds
// the total, the video bitrate is left as stated.
InputBitrates estimateBitrates(uint64_t sizeBytes, double durationSeconds,
                               uint32_t audioHeaderBitrate, uint32_t videoHeaderBitrate,
                               bool hasAudio);

}  // namespace tessaly
