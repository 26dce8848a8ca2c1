// BuildGeometry for a 1920 x 1080 output: the once-per-stream cost the VideoProcessor pays when
// streaming starts, without and with the per-pixel table.
#include <benchmark/benchmark.h>

#include "filters/VideoGeometry.h"

namespace tessaly {
namespace {

// A 720 x 576 stream with 16:9 pixels, 2.35:1 borders cut, scaled to 1080p with the edge stretch.
GeometryInput input() {
    return GeometryInput{720, 576, 24, 16, 9, false};
}

GeometryOptions options() {
    GeometryOptions o;
    o.resolution = 4;
    o.borderMode = BorderMode::Picture235;
    return o;
}

void BM_BuildGeometry1080(benchmark::State& state) {
    for (auto _ : state) {
        VideoGeometry g;
        BuildGeometry(input(), options(), {3, 3}, g);
        benchmark::DoNotOptimize(g.rowTaps.data());
        benchmark::DoNotOptimize(g.columnTaps.data());
    }
}
BENCHMARK(BM_BuildGeometry1080)->Unit(benchmark::kMicrosecond);

void BM_BuildGeometry1080WithPixelTable(benchmark::State& state) {
    for (auto _ : state) {
        VideoGeometry g;
        BuildGeometry(input(), options(), {3, 3}, g);
        bool built = buildPixelTaps(g);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(g.pixelTaps.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(1920) * 1080 * int64_t(sizeof(PixelTaps)));
}
BENCHMARK(BM_BuildGeometry1080WithPixelTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
