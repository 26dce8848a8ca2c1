// Decoding to the program's pictures: a 10 s 1080p H.264 file (x264 "veryfast": CABAC, B-frames;
// made with the ffmpeg tool on first run, cached with the test fixtures) read through "File Source
// (Async.)" and the MP4 splitter into the "ffdshow Video Decoder", whose bottom-up RGB24 pictures
// go to a sink that only counts; beside it the ffmpeg tool decoding the same file to bgr24 into its
// null output ("ffmpeg -i FILE -an -pix_fmt bgr24 -f null -"). Both use every processor; compare
// the real times (the target: ours within 1.3x of the tool's).
#include <benchmark/benchmark.h>

#include "CollectingSink.h"
#include "DemuxFixtures.h"
#include "SplitterRig.h"
#include "avcodec/VideoDecoder.h"
#include "mediakit/MediaGuids.h"
#include "support/TestSupport.h"

namespace tessaly::test {
namespace {

constexpr double kMediaSeconds = 10.0;

std::string clip() {
    return fixture("bench-decode-1080p-10s.mp4",
                   args({testVideo("1920x1080", 25, kMediaSeconds),
                         {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-an"}}));
}

void BM_DecodeToRgb24_Tessaly(benchmark::State& state) {
    std::string path = clip();
    size_t frames = 0;
    for (auto _ : state) {
        SplitterRig rig;
        if (rig.load(path) != S_OK || rig.split() != S_OK) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        const RigPin* video = nullptr;
        for (const RigPin& p : rig.pins())
            if (p.type.majorType == MEDIATYPE_Video)
                video = &p;
        RefPtr<IBaseFilter> decoder = VideoDecoder::create();
        auto sink = makeRef<CollectingSink>(MEDIATYPE_Video);
        RefPtr<IPin> in, out;
        decoder->FindPin("In", &in);
        decoder->FindPin("Out", &out);
        if (!video || failed(video->pin->Connect(in.get(), nullptr)) ||
            failed(out->Connect(sink->pin(), nullptr))) {
            state.SkipWithError("cannot connect the decoder");
            return;
        }
        sink->Run(0);
        decoder->Run(0);
        rig.run();
        bool ended = sink->waitForEndOfStream(std::chrono::seconds(300));
        sink->Stop();
        decoder->Stop();
        rig.stop();
        sink->pin()->Disconnect();
        out->Disconnect();
        in->Disconnect();
        video->pin->Disconnect();
        if (!ended) {
            state.SkipWithError("no end of stream");
            return;
        }
        frames = sink->samples().size();
    }
    state.counters["frames"] = double(frames);
    state.counters["media_s_per_s"] =
        benchmark::Counter(kMediaSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeToRgb24_FfmpegTool(benchmark::State& state) {
    std::string path = clip();
    for (auto _ : state) {
        CommandResult r = runCommand(
            {"ffmpeg", "-v", "error", "-i", path, "-an", "-pix_fmt", "bgr24", "-f", "null", "-"});
        if (r.exitCode != 0) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
    }
    state.counters["media_s_per_s"] =
        benchmark::Counter(kMediaSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecodeToRgb24_Tessaly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeToRgb24_FfmpegTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tessaly::test

BENCHMARK_MAIN();
