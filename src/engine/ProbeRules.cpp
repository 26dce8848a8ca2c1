/*
 * Turns raw probe figures into display texts and fills in bitrates the headers leave out. The text
 * functions clamp or scale a number, then print it into a small local buffer. estimateBitrates
 * works in a fixed order: the total first, then the audio from it, then the video from what the
 * audio leaves, so each step relies on the one before.
 */
#include "engine/ProbeRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tessaly {

namespace {

constexpr uint32_t kMaxEstimatedAudioBitrate = 640000;
constexpr uint64_t kSecondsPerDay = 24 * 60 * 60;

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string durationText(double seconds) {
    uint64_t whole = 0;
    // NaN fails the first comparison and infinity the second, so both stay at 0. Converting a
    // double beyond the 64-bit range is undefined, hence the cap just below 2^64.
    if (seconds > 0 && std::isfinite(seconds))
        whole = seconds >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : uint64_t(seconds);
    uint64_t inDay = whole % kSecondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(inDay / 3600),
                  unsigned(inDay / 60 % 60), unsigned(inDay % 60));
    return text;
}

std::string sizeText(uint64_t bytes) {
    double s = double(bytes);
    if (bytes >= (uint64_t(1) << 30))
        return formatted("%.2f GB", s / double(uint64_t(1) << 30));
    if (bytes >= (uint64_t(1) << 20))
        return formatted("%.2f MB", s / double(uint64_t(1) << 20));
    return formatted("%.2f KB", s / 1024.0);
}

std::string bitrateText(double b) {
    if (b >= 1e9)
        return formatted("%.2f Gbps", b / 1e9);
    if (b >= 1e6)
        return formatted("%.2f Mbps", b / 1e6);
    return formatted("%.2f kbps", b / 1000.0);
}

InputBitrates estimateBitrates(uint64_t sizeBytes, double durationSeconds,
                               uint32_t audioHeaderBitrate, uint32_t videoHeaderBitrate,
                               bool hasAudio) {
    InputBitrates r;
    r.audio = audioHeaderBitrate;
    r.video = videoHeaderBitrate;
    if (durationSeconds > 0) {
        r.totalKnown = true;
        r.totalExact = double(sizeBytes) * 8.0 / durationSeconds;
        double limit = double(std::numeric_limits<uint32_t>::max());
        r.total =
            r.totalExact >= limit ? std::numeric_limits<uint32_t>::max() : uint32_t(r.totalExact);
    }
    // With 10,000,000 bytes over 100 s and no stated bitrates, the total is 800000, the audio
    // takes 400000 and the video gets the other 400000.
    if (r.audio == 0 && hasAudio) {
        // The min keeps the unsigned subtraction from wrapping: a stated video bitrate above the
        // total gives audio 0, and the video is then cut to the total below.
        if (r.video != 0)
            r.audio = r.total - std::min(r.total, r.video);
        else
            r.audio = std::min(r.total / 2, kMaxEstimatedAudioBitrate);
    }
    // Without a duration there is no total to correct the stated video bitrate against.
    if (r.totalKnown && r.audio <= r.total) {
        uint32_t rest = r.total - r.audio;
        if (r.video == 0 || r.video > rest)
            r.video = rest;
    }
    return r;
}

}  // namespace tessaly
