// MD5 throughput: the "FileHash" of a fingerprint hashes whole module files in 16 KiB reads.
#include <benchmark/benchmark.h>

#include <vector>

#include "tracelog/Md5Context.h"

namespace {

void BM_Md5Blocks(benchmark::State& state) {
    std::vector<uint8_t> block(size_t(state.range(0)), 0x5A);
    tessaly::Md5Context md5;
    for (auto _ : state) {
        md5.Update(block.data(), block.size());
        benchmark::DoNotOptimize(md5.bufferedBytes());
    }
    benchmark::DoNotOptimize(md5.Final());
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Blocks)->Arg(16384)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
