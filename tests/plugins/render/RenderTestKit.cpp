/*
 * Loads the plugin modules once and builds playback graphs on the resulting registry, for tests
 * that look at the picture in a window. The grey clip and its reader are a pair: the clip writes
 * the frame number into the luma, and the reader undoes that formula, so the two must change
 * together. The waiting helpers keep Qt's event loop turning on the calling thread, since a
 * blocked GUI thread would not repaint.
 */
#include "RenderTestKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <cmath>

#include "mediakit/EventCodes.h"
#include "support/TestSupport.h"

namespace tessaly::test {

namespace {

struct Modules {
    // Runs after both members are constructed, so the registry is ready to be filled.
    Modules() { report = loadPlugins(registry, pluginFolders()); }
    FilterRegistry registry;
    PluginLoadReport report;
};

Modules& modules() {
    // Built on the first call, and kept until the program exits.
    static Modules m;
    return m;
}

}  // namespace

FilterRegistry& moduleRegistry() {
    return modules().registry;
}

const PluginLoadReport& moduleReport() {
    return modules().report;
}

std::string grayStepsClip() {
    return ensureFixture(
        "render-gray-steps-v1.mp4",
        {"-f",       "lavfi",
         "-i",       "color=c=black:s=64x48:r=10:d=2,geq=lum='40+9*N':cb=128:cr=128",
         "-f",       "lavfi",
         "-i",       "sine=frequency=440:sample_rate=44100:duration=2",
         "-c:v",     "libx264",
         "-g",       "5",
         "-bf",      "0",
         "-qp",      "4",
         "-pix_fmt", "yuv420p",
         "-c:a",     "aac",
         "-ac",      "2"});
}

std::string widePixelsClip() {
    return ensureFixture("render-wide-pixels-v1.mkv",
                         {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=1,setsar=2",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

std::optional<int> grayStepsFrame(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    double grey = (qRed(centre) + qGreen(centre) + qBlue(centre)) / 3.0;
    // Inverts the clip's formula. Frame 5 has luma 85, which shows as grey (85 - 16) x 255 / 219 =
    // 80.3; that maps back to luma 85 and (85 - 40) / 9 = 5. Rounding absorbs errors below half a
    // step, 4.5 luma.
    double luma = 16.0 + grey * 219.0 / 255.0;
    return int(std::lround((luma - 40.0) / 9.0));
}

Playback::Playback(const std::string& path) {
    graph = FilterGraph::create(&moduleRegistry());
    rendered = graph->RenderFile(path);
    graph->FindFilterByName("Video Renderer", &video);
    graph->FindFilterByName("Audio Renderer", &audio);
}

Playback::~Playback() {
    if (graph)
        graph->Stop();
}

bool waitForEvent(FilterGraph* graph, long code, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        long got = 0;
        intptr_t p1 = 0, p2 = 0;
        // A zero timeout empties the queue without blocking. Events read before the match are
        // consumed, so a later wait cannot find them; those after it stay queued.
        while (graph->GetEvent(&got, &p1, &p2, 0) == S_OK)
            if (got == code)
                return true;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return false;
}

void pumpEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

QImage grabWindow(QWidget* window) {
    QCoreApplication::processEvents();
    return window->grab().toImage();
}

}  // namespace tessaly::test
