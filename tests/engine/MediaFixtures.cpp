/*
 * Describes small test clips as ffmpeg arguments and reads back facts about media files. A recipe
 * starts with the generated inputs, a test picture and a 440 Hz tone of two seconds each, and the
 * codec options are appended after them, because ffmpeg applies options to the next file on its
 * command line. The accepted clips are returned as recipes for the caller to generate, whereas the
 * audio-only clip is requested on the spot and comes back as a string.
 */
#include "engine/MediaFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/Ffprobe.h"
#include "support/TestSupport.h"

namespace tessaly::test {

namespace {

// With 320, 240 and "25" the picture source becomes "testsrc=size=320x240:rate=25:duration=2".
std::vector<std::string> sources(int width, int height, const char* rate) {
    return {"-f",
            "lavfi",
            "-i",
            "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                ":rate=" + rate + ":duration=2",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=44100:duration=2"};
}

// `head` is a copy, so appending to it does not change the caller's list.
std::vector<std::string> with(std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

const std::vector<ProbeFixture>& acceptedFixtures() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ProbeFixture> fixtures = {
        {"probe-mpeg4-mp3-v1.avi",
         with(sources(320, 240, "25"),
              {"-c:v", "mpeg4", "-b:v", "400k", "-c:a", "libmp3lame", "-b:a", "128k"}),
         true},
        {"probe-h264-aac-v1.mp4",
         with(sources(352, 288, "25"), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                        "yuv420p", "-c:a", "aac", "-b:a", "96k"}),
         true},
        {"probe-h264-ac3-v1.mkv",
         with(sources(320, 180, "30"), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                        "yuv420p", "-c:a", "ac3", "-b:a", "192k"}),
         true},
        {"probe-mpeg2-mp2-v1.mpg",
         with(sources(352, 288, "25"),
              {"-c:v", "mpeg2video", "-b:v", "800k", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}),
         true},
        {"probe-wmv2-wma-v1.wmv",
         with(sources(320, 240, "25"),
              {"-c:v", "wmv2", "-b:v", "400k", "-c:a", "wmav2", "-b:a", "64k"}),
         true},
    };
    return fixtures;
}

std::string audioOnlyFixture() {
    return ensureFixture("probe-audio-only-v1.mp3",
                         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                          "-c:a", "libmp3lame", "-b:a", "128k"});
}

std::string valueOf(const std::string& lines, const std::string& key) {
    std::istringstream in(lines);
    std::string line;
    // Matching the key together with "=" at the line start keeps "width" from finding
    // "width_max=5". The first hit wins, and "a=b=c" yields "b=c".
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

ProbeFacts ffprobeFacts(const std::string& path) {
    // Restricted to the first video stream, so the size cannot come from another stream.
    ProbeResult r =
        ffprobe(path, {.entries = "stream=width,height:format=duration,size", .select = "v:0"});
    ProbeFields stream = r.first("stream"), format = r.first("format");
    ProbeFacts facts;
    facts.width = int(probeNumber(stream, "width", 0));
    facts.height = int(probeNumber(stream, "height", 0));
    facts.duration = probeNumber(format, "duration", 0);
    facts.size = uint64_t(probeNumber(format, "size", 0));
    return facts;
}

}  // namespace tessaly::test
