// Decoding to the program's pictures: a 10 s 1080p H.264 file (x264 "veryfast": CABAC, B-frames;
// made with the ffmpeg tool on first run, cached with the test fixtures) read through "File Source
// (Async.)" and the MP4 splitter into the "ffdshow Video Decoder", whose bottom-up RGB24 pictures
// go to a sink that only counts; beside it the ffmpeg tool decoding the same file to bgr24 into its
// null output ("ffmpeg -i FILE -an -pix_fmt bgr24 -f null -"). Both use every processor; compare
// the real times (the target: ours within 1.3x of the tool's).
#include <benchmark/benchmark.h>

#include "DemuxFixtures.h"
#include "SplitterSetup.h"
#include "avcodec/VideoDecoder.h"
#include "mediakit/GraphPins.h"
#include "mediakit/MediaGuids.h"
#include "support/FilterHarness.h"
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
        RefPtr<IBaseFilter> source, splitter;
        RefPtr<IPin> splitterInput;
        if (loadFile(path, &source) != S_OK || createSplitter(source.get(), &splitter) != S_OK ||
            splitter->FindPin("Input", &splitterInput) != S_OK ||
            source->EnumPins()[0]->Connect(splitterInput.get(), nullptr) != S_OK) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        RefPtr<IPin> video;
        for (const RefPtr<IPin>& pin : pinsOf(splitter.get(), PinDirection::Output))
            if (pinHasMajorType(pin.get(), MEDIATYPE_Video))
                video = pin;
        RefPtr<IBaseFilter> decoder = VideoDecoder::create();
        // The decoder between the splitter and a sink that keeps no pictures; the harness drives
        // all four and disconnects them.
        FilterHarness h(decoder.get());
        h.addUpstreamFilter(splitter.get());
        h.addUpstreamFilter(source.get());
        h.setDownstreamTypes({MediaType(MEDIATYPE_Video, Guid{}, Guid{})});
        h.sink().setKeepData(false);
        if (!video || failed(h.connectInputFrom(video.get(), "In")) ||
            failed(h.connectOutput(nullptr, "Out"))) {
            state.SkipWithError("cannot connect the decoder");
            return;
        }
        h.run();
        bool ended = h.waitForEndOfStream(300000);
        h.stop();
        if (!ended) {
            state.SkipWithError("no end of stream");
            return;
        }
        frames = h.receivedCount();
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
