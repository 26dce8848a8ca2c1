// Demultiplexing throughput: a 10 s 1080p H.264 + AAC file (made with the ffmpeg tool on first
// run, cached with the test fixtures) read through "File Source (Async.)" and the MP4 or Matroska
// splitter into sinks that only count, with no clock. Reported per second of media.
#include <benchmark/benchmark.h>

#include "DemuxFixtures.h"
#include "SplitterSetup.h"

namespace tessaly::test {
namespace {

constexpr double kMediaSeconds = 10.0;

std::string clip1080p(const std::string& extension) {
    return fixture(
        "bench-1080p-10s." + extension,
        args({testVideo("1920x1080", 25, kMediaSeconds),
              testAudio(48000, kMediaSeconds),
              {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-c:a", "aac"}}));
}

void demux(benchmark::State& state, const std::string& extension) {
    std::string path = clip1080p(extension);
    for (auto _ : state) {
        std::unique_ptr<FilterHarness> h;
        if (openSplitter(path, &h) != S_OK) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        h->connectSinks();
        h->run();
        if (!h->waitForEndOfStreamOnAll(std::chrono::seconds(60))) {
            state.SkipWithError("no end of stream");
            return;
        }
        h->stop();
    }
    state.counters["media_s_per_s"] =
        benchmark::Counter(kMediaSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Demux1080pMp4(benchmark::State& state) {
    demux(state, "mp4");
}
void BM_Demux1080pMatroska(benchmark::State& state) {
    demux(state, "mkv");
}

BENCHMARK(BM_Demux1080pMp4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Demux1080pMatroska)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly::test

BENCHMARK_MAIN();
