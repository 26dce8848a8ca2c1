// The desktop window's costs a user feels, on a generated clip:
//   - start to shown window with 1,000 stored rows (the first start of the process, with the
//     media components loading, and later starts of the window alone);
//   - adding 1,000 files (symbolic links to one clip) through the add command, with the longest
//     time the window went without running its event loop, beside the longest probe of one file;
//   - the memory of the real program idling with an empty list and with 1,000 rows.
// Run under a display: xvfb-run -a build/release/bin/window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/EngineSession.h"
#include "engine/InputProbe.h"
#include "mainwindow/ListCommands.h"
#include "mainwindow/MainWindow.h"
#include "model/ConverterSettings.h"
#include "model/TaskList.h"
#include "platform/Paths.h"
#include "platform/UserRegistry.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

fs::path gWork;
std::string gClip;

std::string clipPath() {
    if (!gClip.empty())
        return gClip;
    gClip = (gWork / "bench_clip.mkv").string();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin",  "-y",
                  "-v",        "error",
                  "-f",        "lavfi",
                  "-i",        "testsrc2=size=640x360:rate=25:duration=5",
                  "-f",        "lavfi",
                  "-i",        "sine=frequency=440:sample_rate=44100:duration=5",
                  "-c:v",      "libx264",
                  "-preset",   "ultrafast",
                  "-pix_fmt",  "yuv420p",
                  "-c:a",      "aac",
                  "-shortest", QString::fromStdString(gClip)});
    ffmpeg.waitForFinished(120000);
    return gClip;
}

// `count` links to the clip in a folder of their own.
std::vector<std::string> links(int count, const std::string& folder) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::string p = folder + "/clip " + std::to_string(i) + ".mkv";
        if (!fs::exists(p))
            fs::create_symlink(clipPath(), p);
        paths.push_back(p);
    }
    return paths;
}

// A store with `rows` stored tasks (one probe, copied with other paths).
std::string storeWithRows(int rows, const std::string& folder) {
    fs::create_directories(folder);
    std::string file = folder + "/registry.json";
    fs::remove(file);
    UserRegistry store(file);
    ProfileSection section = ProfileSection::tessalySettings(store);
    RefPtr<ConversionTask> probed;
    if (failed(probeNewTask(clipPath(), &probed)))
        return file;
    ConverterSettings settings;
    settings.resetToDefaults();
    settings.outputFolder = folder;
    TaskList list;
    for (const std::string& path : links(rows, folder + "/clips")) {
        auto copy = ConversionTask::fromRecordBytes(probed->recordBytes());
        setFieldText(copy->record().inputPath, path);
        copy->record().selected = 0;
        list.appendTask(std::move(copy));
    }
    UserRegistry::Batch batch(store);
    list.save(settings, section, "", "");
    return file;
}

// Builds, initialises and shows the window; returns the milliseconds until its first paint.
struct Shown {
    std::unique_ptr<UserRegistry> store;
    std::unique_ptr<EngineSession> session;
    std::unique_ptr<MainWindow> window;
};

class FirstPaint : public QObject {
  public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double showWindow(const std::string& storeFile, Shown& shown) {
    QElapsedTimer timer;
    timer.start();
    shown.store = std::make_unique<UserRegistry>(storeFile);
    shown.session = std::make_unique<EngineSession>(shown.store.get());
    shown.window = std::make_unique<MainWindow>(*shown.session, WindowHooks());
    FirstPaint paint;
    shown.window->installEventFilter(&paint);
    shown.window->initialise();
    shown.window->show();
    while (!paint.painted && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    double ms = timer.nsecsElapsed() / 1e6;
    shown.window->removeEventFilter(&paint);
    return ms;
}

void BM_StartToShownWindow1000Rows(benchmark::State& state) {
    std::string store = storeWithRows(1000, (gWork / "start").string());
    for (auto _ : state) {
        Shown shown;
        double ms = showWindow(store, shown);
        state.SetIterationTime(ms / 1000.0);
        if (shown.window->tasks().count() != 1000)
            state.SkipWithError("the stored rows did not come back");
    }
}
BENCHMARK(BM_StartToShownWindow1000Rows)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_Add1000Files(benchmark::State& state) {
    std::vector<std::string> paths = links(1000, (gWork / "add").string());
    QStringList files;
    for (const auto& p : paths)
        files << QString::fromStdString(p);
    // The longest probe of one file, for comparison with the longest stall of the event loop.
    double longestProbe = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        RefPtr<ConversionTask> task;
        probeNewTask(paths[size_t(i)], &task);
        longestProbe = std::max(longestProbe, t.nsecsElapsed() / 1e6);
    }
    std::string store = storeWithRows(0, (gWork / "addstore").string());
    double longestStall = 0;
    for (auto _ : state) {
        Shown shown;
        showWindow(store, shown);
        QElapsedTimer beat;
        beat.start();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, beat.nsecsElapsed() / 1e6);
            beat.restart();
        });
        ticker.start(1);
        QElapsedTimer timer;
        timer.start();
        // When each row arrived: the first and the last hundred show whether a row costs more
        // as the list grows.
        std::vector<double> arrivals;
        QObject::connect(&shown.window->tasks(), &QAbstractItemModel::rowsInserted,
                         [&] { arrivals.push_back(timer.nsecsElapsed() / 1e6); });
        int added = shown.window->commands().addPaths(files);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        ticker.stop();
        if (arrivals.size() >= 200) {
            state.counters["first_100_ms_per_file"] = arrivals[99] / 100;
            state.counters["last_100_ms_per_file"] =
                (arrivals.back() - arrivals[arrivals.size() - 101]) / 100;
        }
        if (added != 1000)
            state.SkipWithError("not every file was added");
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_probe_ms"] = longestProbe;
}
BENCHMARK(BM_Add1000Files)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

uint64_t statusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(key) + 1, nullptr, 10);
    return 0;
}

// The real program idling: its resident memory once it has settled.
void idleMemory(benchmark::State& state, int rows) {
    std::string folder = (gWork / ("memory" + std::to_string(rows))).string();
    storeWithRows(rows, folder + "/config/tessaly");  // the program's store in its folder
    fs::create_directories(folder + "/runtime");
    fs::permissions(folder + "/runtime", fs::perms::owner_all);
    uint64_t rss = 0, peak = 0;
    for (auto _ : state) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(folder + "/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder + "/runtime"));
        program.setProcessEnvironment(env);
        program.start(
            QString::fromStdString(fs::path(executablePath()).parent_path().string() + "/tessaly"));
        program.waitForStarted(10000);
        pid_t pid = pid_t(program.processId());
        // Settled: the resident size changed by less than 1 % over half a second.
        uint64_t last = 0;
        for (int i = 0; i < 60; ++i) {
            QThread::msleep(500);
            rss = statusKb(pid, "VmRSS:");
            if (i >= 4 && last > 0 && (rss > last ? rss - last : last - rss) * 100 < last)
                break;
            last = rss;
        }
        peak = statusKb(pid, "VmHWM:");
        program.kill();
        program.waitForFinished(5000);
        state.SetIterationTime(0.001);
    }
    state.counters["rss_MiB"] = double(rss) / 1024.0;
    state.counters["peak_MiB"] = double(peak) / 1024.0;
}
void BM_IdleMemoryEmptyList(benchmark::State& state) {
    idleMemory(state, 0);
}
void BM_IdleMemory1000Rows(benchmark::State& state) {
    idleMemory(state, 1000);
}
BENCHMARK(BM_IdleMemoryEmptyList)->UseManualTime()->Iterations(1);
BENCHMARK(BM_IdleMemory1000Rows)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    using namespace tessaly;
    char scratch[] = "/tmp/tessaly-window-bench-XXXXXX";
    gWork = ::mkdtemp(scratch);
    ::setenv("XDG_CONFIG_HOME", (gWork / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (gWork / "runtime").c_str(), 1);
    fs::create_directories(gWork / "runtime");
    fs::permissions(gWork / "runtime", fs::perms::owner_all);
    QApplication app(argc, argv);
    // The first start of the process loads the media components as well.
    {
        std::string store = storeWithRows(1000, (gWork / "cold").string());
        Shown shown;
        double ms = showWindow(store, shown);
        std::printf("first start to shown window, 1000 stored rows (components loading): %.1f ms\n",
                    ms);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gWork);
    return 0;
}
