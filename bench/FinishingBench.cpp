// AviFinisher on a 1 GiB OpenDML file of 17 minutes of 25 fps video with one audio chunk per
// frame (about 50,000 indexed chunks in two RIFF forms), laid out by a DirectShow style
// multiplexer. The media data are holes: finishing reads only headers and indexes. The file is
// rebuilt (untimed) before each legacy rewrite, as that rewrite changes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "finishing/AviFinisher.h"
#include "finishing/AviTestFiles.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class BenchFile {
  public:
    BenchFile() {
        std::string pattern =
            (fs::temp_directory_path() / "tessaly-finishing-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder_ = pattern;
        path_ = (fs::path(folder_) / "odml.avi").string();
        contents_.avih = test::avihData(0x900, 0, 2);
        std::string video(56, '\0'), audio(56, '\0');
        video.replace(0, 4, "vids");
        audio.replace(0, 4, "auds");
        contents_.streams = {{video, std::string(40, '\0'), "00dc", true},
                             {audio, std::string(30, '\0'), "01wb", false}};
        uint64_t total = 0;
        for (uint32_t frame = 0; total < (uint64_t(1) << 30); ++frame) {
            const uint32_t videoSize = 38000 + (frame * 7919) % 4001;  // odd sizes included
            contents_.chunks.push_back({0, videoSize, frame % 250 == 0, {}});
            contents_.chunks.push_back({1, 4180, true, {}});
            total += videoSize + 4180 + 16;
        }
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void rebuild() {
        test::OpenDmlLayout layout;
        layout.sparse = true;
        test::writeOpenDml(path_, contents_, layout);
    }
    const std::string& path() const { return path_; }
    size_t chunks() const { return contents_.chunks.size(); }

  private:
    std::string folder_, path_;
    test::AviContents contents_;
};

BenchFile& benchFile() {
    static BenchFile file;
    return file;
}

void BM_FinishAviLegacy1GiB(benchmark::State& state) {
    BenchFile& file = benchFile();
    for (auto _ : state) {
        state.PauseTiming();
        file.rebuild();
        state.ResumeTiming();
        AviFinisher finisher;
        if (!finisher.Finish(file.path(), 2) || finisher.method() != AviFinishMethod::Legacy)
            state.SkipWithError("legacy finishing failed");
    }
    state.counters["chunks"] = double(file.chunks());
}
BENCHMARK(BM_FinishAviLegacy1GiB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FinishAviHeaderOnly1GiB(benchmark::State& state) {
    BenchFile& file = benchFile();
    file.rebuild();
    for (auto _ : state) {
        AviFinisher finisher;  // over the 1 GB limit: flags only, after the full scan
        if (!finisher.Finish(file.path(), 0) || finisher.method() != AviFinishMethod::HeaderOnly)
            state.SkipWithError("header-only finishing failed");
    }
}
BENCHMARK(BM_FinishAviHeaderOnly1GiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
