// Helpers of the codec tests: demuxing generated fixtures into samples as a splitter would give
// them (types from the shared mapping), streaming samples through a filter in a FilterHarness,
// writing encoder output into a container with libavformat (test-only writer), and judging files
// with the ffmpeg and ffprobe tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mediakit/MediaType.h"
#include "support/Ffprobe.h"
#include "support/FilterHarness.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace tessaly::test {

// The first stream of `kind` in a file: its media type and its packets as samples (times = pts,
// else dts, in 100 ns; stop = start + duration when known; sync point = key frame).
struct DemuxedStream {
    MediaType type;
    std::vector<SampleSpec> samples;
    size_t largestSample = 0;
};
DemuxedStream demux(const std::string& path, AVMediaType kind);

// Connects upstream -> filter -> downstream (downstream takes any type unless `accepted` is
// given), runs, pushes every sample and the end of stream, and waits for it to come out.
// Returns the first failure (connect, run, push) or S_OK; EOS missing gives E_ABORT.
HRESULT streamThrough(FilterHarness& harness, const MediaType& input,
                      const std::vector<SampleSpec>& samples, size_t largestSample,
                      std::vector<MediaType> accepted = {});

// Writes encoded samples of `type` into `path` (container by extension) with libavformat, codec
// parameters from the shared mapping. Times: sample times as pts, media times as dts. False on
// any failure (the reason goes to stderr).
bool writeContainer(const std::string& path, const MediaType& type,
                    const std::vector<ReceivedSample>& packets);

// Decodes a file completely with the ffmpeg tool: the error output (empty when clean) or the
// failure to run.
std::string decodeErrors(const std::string& path);
double probeFirstFrameTime(const std::string& path, bool audio);
// ffprobe's stream facts ("codec_name,width", "sample_rate", ...) of the first stream, joined
// by commas in the order asked.
std::string probeStreamField(const std::string& path, const std::string& fields);

// Frames of 16-bit PCM or RGB24 from a raw fixture file, cut into samples with times.
std::vector<SampleSpec> rawSamples(const std::string& path, size_t bytesPerSample,
                                   ReferenceTime durationPerSample, size_t maxSamples = SIZE_MAX);

// Short generated clips: `frames` pictures of `source` (a lavfi source) or half a second of tones
// on `channels` channels at `rate`, encoded with the ffmpeg arguments `codec`, cached under `file`.
inline constexpr const char* kSmallPictures = "testsrc2=size=176x144:rate=25";
std::string videoFixture(const std::string& file, const std::vector<std::string>& codec,
                         const std::string& source = kSmallPictures, int frames = 12);
std::string audioFixture(const std::string& file, const std::vector<std::string>& codec, int rate,
                         int channels);

// A 320x240 RGB24 bottom-up 25 fps picture series with motion and noise (5 s), and 16-bit PCM.
std::string rgbFixture();
std::string pcmFixture(int rate, int channels);

// An RGB24 VIDEOINFOHEADER type; a 16-bit PCM type.
MediaType rgb24Type(int width, int height, ReferenceTime frameDuration);
MediaType pcmType(int rate, int channels);

// Total payload bytes of received samples.
size_t totalBytes(const std::vector<ReceivedSample>& samples);

}  // namespace tessaly::test
