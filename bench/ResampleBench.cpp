// Per-frame resampling of the VideoProcessor (both ways of forming the sums) side by side with
// libswscale's bilinear RGB24 scaler at the same sizes: 1920x1080 -> 1280x720,
// 720x576 -> 1024x576, and 1920x1080 kept in a 1080p frame (nearly every column taken whole).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "filters/FrameResampler.h"
#include "filters/VideoGeometry.h"

namespace tessaly {
namespace {

struct Case {
    int32_t inW, inH;
    uint32_t resolution;
    BorderMode border = BorderMode::Automatic;
};
constexpr Case kCases[] = {{1920, 1080, 3}, {720, 576, 0}, {1920, 1080, 0, BorderMode::None}};

std::vector<uint8_t> randomFrame(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(7);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

VideoGeometry geometryFor(const Case& c) {
    GeometryInput in{c.inW, c.inH, 24, c.inW, c.inH, false};
    GeometryOptions o;
    o.resolution = c.resolution;
    o.borderMode = c.border;
    VideoGeometry g;
    BuildGeometry(in, o, {3, 3}, g);
    return g;
}

void BM_Resample(benchmark::State& state, ResampleMethod method) {
    const Case& c = kCases[state.range(0)];
    VideoGeometry g = geometryFor(c);
    if (method == ResampleMethod::PixelTable)
        buildPixelTaps(g);
    FrameResampler r;
    r.prepare(g);
    auto src = randomFrame(g.inImageSize);
    std::vector<uint8_t> dst(g.outImageSize + g.outStride);
    for (auto _ : state) {
        r.resample(g, src.data(), dst.data(), method);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(c.inW) + "x" + std::to_string(c.inH) + "->" +
                   std::to_string(g.outWidth) + "x" + std::to_string(g.outHeight));
}

void BM_Swscale(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    VideoGeometry g = geometryFor(c);
    SwsContext* sws = sws_getContext(c.inW, c.inH, AV_PIX_FMT_BGR24, g.outWidth, g.outHeight,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    auto src = randomFrame(g.inImageSize);
    std::vector<uint8_t> dst(g.outImageSize + g.outStride);
    const uint8_t* srcPlanes[1] = {src.data()};
    int srcStride[1] = {int(g.inStride)};
    uint8_t* dstPlanes[1] = {dst.data()};
    int dstStride[1] = {int(g.outStride)};
    for (auto _ : state) {
        sws_scale(sws, srcPlanes, srcStride, 0, c.inH, dstPlanes, dstStride);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetLabel(std::to_string(c.inW) + "x" + std::to_string(c.inH) + "->" +
                   std::to_string(g.outWidth) + "x" + std::to_string(g.outHeight));
}

void BM_Deinterlace(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    VideoGeometry g = geometryFor(c);
    auto src = randomFrame(g.inImageSize);
    std::vector<uint8_t> dst(g.inImageSize);
    for (auto _ : state) {
        deinterlaceFrame(g, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_Resample, RowColumn, ResampleMethod::RowColumn)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, PixelTable, ResampleMethod::PixelTable)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deinterlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
