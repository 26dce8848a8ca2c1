// Playback of a 10-second 1080p H.264 + AAC clip in the player window, maximised on the screen:
// whether it plays in real time, how many pictures were not painted or painted late after the
// first second, the picture's offset from the sound at presentation, the CPU it takes and the
// time from Play to the first picture. Needs a display (scripts/bench player runs it under
// xvfb-run); prints key=value lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mediakit/EventCodes.h"
#include "mediakit/RendererInterfaces.h"
#include "player/PlayerDialog.h"
#include "support/TestSupport.h"

namespace {

using tessaly::FilterState;
using tessaly::PlayerDialog;
using tessaly::PresentationStats;

std::string clip() {
    return tessaly::test::ensureFixture(
        "bench_player_1080p_10s_aac.mp4",
        {"-f",       "lavfi",   "-i",      "testsrc=size=1920x1080:rate=25:duration=10",
         "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=10",
         "-c:v",     "libx264", "-preset", "veryfast",
         "-pix_fmt", "yuv420p", "-c:a",    "aac",
         "-ac",      "2",       "-b:a",    "160k",
         "-shortest"});
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

template <class Done>
bool pumpUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

PresentationStats statsOf(tessaly::Unknown* renderer) {
    PresentationStats stats;
    if (auto s = tessaly::query<tessaly::IPresentationStats>(renderer))
        s->GetPresentationStats(&stats);
    return stats;
}

void resetStats(tessaly::Unknown* renderer) {
    if (auto s = tessaly::query<tessaly::IPresentationStats>(renderer))
        s->ResetPresentationStats();
}

}  // namespace

int main(int argc, char** argv) {
    tessaly::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication app(argc, argv);
    const std::string path = clip();

    QElapsedTimer opening;
    opening.start();
    PlayerDialog player(nullptr, QString::fromStdString(path));
    player.show();
    // A bare X server has no window manager to maximise the window: give it the screen's room.
    player.setGeometry(player.screen()->availableGeometry());
    if (!pumpUntil([&] { return player.session().isOpen(); }, 20000)) {
        std::fprintf(stderr, "player_bench: the clip did not open\n");
        return 1;
    }
    const double openMs = double(opening.elapsed());
    tessaly::IBaseFilter* video = player.session().videoRenderer();
    tessaly::RefPtr<tessaly::IBaseFilter> audio;
    player.session().graph()->FindFilterByName("Audio Renderer", &audio);
    if (!video || !audio) {
        std::fprintf(stderr, "player_bench: the clip has no picture or no sound\n");
        return 1;
    }

    // Play to the first picture, then one second more before counting.
    pumpUntil([&] { return statsOf(video).startToFirstPaintMs >= 0; }, 20000);
    const double firstPictureMs = statsOf(video).startToFirstPaintMs;
    QElapsedTimer playing;
    playing.start();
    pumpUntil([&] { return playing.elapsed() >= 1000; }, 5000);
    resetStats(video);
    resetStats(audio.get());
    const double cpuStart = cpuSeconds();
    QElapsedTimer window;
    window.start();

    // Counted until the end of the clip; the figures are taken while it still plays (the stop at
    // the end goes back to the first picture).
    PresentationStats videoStats, audioStats;
    double wallMs = 0, cpu = 0;
    const bool ended = pumpUntil(
        [&] {
            if (player.session().state() != FilterState::Running)
                return true;
            videoStats = statsOf(video);
            audioStats = statsOf(audio.get());
            wallMs = double(window.elapsed());
            cpu = cpuSeconds() - cpuStart;
            return false;
        },
        30000);
    const double totalMs = double(playing.elapsed()) + firstPictureMs;

    std::printf("clip=%s\n", path.c_str());
    std::printf("window=%dx%d\n", player.width(), player.height());
    std::printf("open_ms=%.0f\n", openMs);
    std::printf("play_to_first_picture_ms=%.1f\n", firstPictureMs);
    std::printf("ended_by_complete=%d\n",
                ended && player.lastEndingEvent() == tessaly::EC_COMPLETE);
    std::printf("play_time_s=%.2f (media 10.00)\n", totalMs / 1000.0);
    std::printf("counted_s=%.2f\n", wallMs / 1000.0);
    std::printf("pictures_rendered=%llu late_at_render=%llu\n",
                (unsigned long long)videoStats.rendered,
                (unsigned long long)videoStats.renderedLate);
    std::printf("pictures_painted=%llu not_painted=%llu painted_late=%llu\n",
                (unsigned long long)videoStats.painted, (unsigned long long)videoStats.notPainted,
                (unsigned long long)videoStats.paintedLate);
    std::printf("picture_paint_lateness_ms mean=%.1f max=%.1f\n", videoStats.meanPaintLatenessMs,
                videoStats.maxPaintLatenessMs);
    std::printf(
        "sound_render_lateness_ms mean=%.1f max=%.1f (silent sink: at its scheduled time)\n",
        audioStats.meanRenderLatenessMs, audioStats.maxRenderLatenessMs);
    std::printf("av_offset_ms mean=%.1f worst=%.1f\n",
                videoStats.meanPaintLatenessMs - audioStats.meanRenderLatenessMs,
                videoStats.maxPaintLatenessMs - audioStats.meanRenderLatenessMs);
    std::printf("cpu_percent_of_one_core=%.0f\n", wallMs > 0 ? cpu / (wallMs / 1000.0) * 100 : 0);
    std::printf("cpu_cores=%d\n", QThread::idealThreadCount());
    player.reject();
    return 0;
}
