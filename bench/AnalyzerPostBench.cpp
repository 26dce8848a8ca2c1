// The VideoAnalyzer's per-frame measurement on a 1080p and a 576-line frame (beside one
// libswscale pass over the same picture), and the PostProcessor's per-sample
// work (copy, time stamps, hold) on audio- and video-sized samples in the filter harness.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "filters/FrameAnalysis.h"
#include "filters/PauseGate.h"
#include "filters/PostProcessor.h"
#include "mediakit/FormatBlocks.h"
#include "mediakit/MediaGuids.h"
#include "support/FilterHarness.h"

namespace tessaly {
namespace {

void analyzeFrames(benchmark::State& state, int32_t w, int32_t h) {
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

void BM_AnalyzeFrame1080(benchmark::State& state) {
    analyzeFrames(state, 1920, 1080);
}
BENCHMARK(BM_AnalyzeFrame1080)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFrame576(benchmark::State& state) {
    analyzeFrames(state, 720, 576);
}
BENCHMARK(BM_AnalyzeFrame576)->Unit(benchmark::kMillisecond);

// The floor the analysis is held against: libswscale's fastest reading of the same bottom-up
// RGB24 picture into one brightness plane (one pass over every pixel, nothing measured).
void BM_AnalyzeIdeal_SwscaleGray(benchmark::State& state) {
    const int w = state.range(0) ? 1920 : 720, h = state.range(0) ? 1080 : 576;
    std::vector<uint8_t> frame(dibImageBytes(w, h, 24));
    std::mt19937 rng(1);
    for (auto& b : frame)
        b = uint8_t(rng());
    std::vector<uint8_t> gray(size_t(w) * size_t(h));
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_GRAY8, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    int row = int(dibRowBytes(w, 24));
    const uint8_t* src[4] = {frame.data() + size_t(row) * size_t(h - 1)};
    int srcStride[4] = {-row};
    uint8_t* dst[4] = {gray.data()};
    int dstStride[4] = {w};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_AnalyzeIdeal_SwscaleGray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
