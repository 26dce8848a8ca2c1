// Media fixtures of the probing and plan tests, generated with the ffmpeg tool, and the facts
// ffprobe reports for a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::test {

struct ProbeFixture {
    const char* name;  // fixture file name (changes with the recipe)
    std::vector<std::string> ffmpegArgs;
    bool hasAudio;
};

// The accepted files: AVI MPEG-4 + MP3, MP4 H.264 + AAC, Matroska H.264 + AC-3, MPEG-PS
// MPEG-2 + MP2, WMV WMV2 + WMA.
const std::vector<ProbeFixture>& acceptedFixtures();
// An audio-only MP3 file (refused: no video stream).
std::string audioOnlyFixture();

struct ProbeFacts {
    int width = 0;
    int height = 0;
    double duration = 0;  // the container's duration
    uint64_t size = 0;
};

// What ffprobe says of the file's first video stream and its container.
ProbeFacts ffprobeFacts(const std::string& path);

// The value of `key=` in key=value lines, or "" when absent.
std::string valueOf(const std::string& lines, const std::string& key);

}  // namespace tessaly::test
