// The VideoAnalyzer's per-frame measurement on a 1080p frame, and the PostProcessor's per-sample
// work (copy, time stamps, hold) on audio- and video-sized samples in the filter harness.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "filters/FrameAnalysis.h"
#include "filters/PauseGate.h"
#include "filters/PostProcessor.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

void BM_AnalyzeFrame1080(benchmark::State& state) {
    constexpr int32_t w = 1920, h = 1080;
    std::vector<uint8_t> frame(dibImageBytes(w, h, 24));
    std::mt19937 rng(1);
    for (auto& b : frame)
        b = uint8_t(rng());
    FrameAnalysis analysis;
    analysis.start(w, h, 400000);
    ReferenceTime t = 0;
    for (auto _ : state) {
        analysis.addTime(S_OK, t);
        analysis.addFrame(frame.data());
        t += 400000;
    }
    benchmark::DoNotOptimize(analysis.finish());
}
BENCHMARK(BM_AnalyzeFrame1080)->Unit(benchmark::kMillisecond);

// Samples pushed through a running PostProcessor into the harness's sink, which records a copy
// of each (so the figure includes the harness's own filling and recording of the sample).
void BM_PostProcessorSample(benchmark::State& state) {
    PauseGate::instance().set();
    bool video = state.range(0) == 0;
    size_t bytes = video ? 60000 : 4608;
    auto filter = makeRef<PostProcessor>(video ? 0x10000u : 0x10001u);
    test::FilterHarness h(filter.get(), test::FilterHarness::Mode::InGraph);
    h.graph()->SetSyncSource(nullptr);
    if (video) {
        VideoInfoHeader vih;
        vih.bmi.width = 1280;
        vih.bmi.height = 720;
        vih.bmi.bitCount = 24;
        vih.bmi.compression = makeFourCc("H264");
        h.setUpstreamTypes({makeVideoInfoType(MEDIASUBTYPE_H264, vih)});
    } else {
        WaveFormatEx wfx;
        wfx.formatTag = WAVE_FORMAT_PCM;
        wfx.channels = 2;
        wfx.samplesPerSec = 48000;
        wfx.avgBytesPerSec = 192000;
        wfx.blockAlign = 4;
        wfx.bitsPerSample = 16;
        h.setUpstreamTypes({makeWaveFormatType(MEDIASUBTYPE_PCM, wfx)});
    }
    if (failed(h.connect()) || failed(h.run())) {
        state.SkipWithError("cannot connect");
        return;
    }
    test::SampleSpec sample;
    sample.data.assign(bytes, 0x42);
    ReferenceTime t = 0;
    ReferenceTime step = video ? 400000 : 240000;
    for (auto _ : state) {
        sample.start = t;
        sample.stop = t + step;
        t += step;
        h.push(sample);
        if (h.receivedCount() > 256) {
            state.PauseTiming();
            h.clearReceived();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetLabel(video ? "60 KB video" : "4.5 KB audio");
}
BENCHMARK(BM_PostProcessorSample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
