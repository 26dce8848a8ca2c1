/*
 * Drives a real player window from a test and judges what it shows. Everything runs on the GUI
 * thread, so waits go through waitUntil, which processes events between looks at a condition; a
 * plain sleep would stall the player. Clips and reference pictures come from ensureFixture with
 * ffmpeg arguments. A test opens a player, waits for a state, then identifies the picture either
 * by the renderer's time stamp or by comparing pixels with decoded reference frames.
 */
#include "player/PlayerTestKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

#include "mediakit/RendererInterfaces.h"
#include "mediakit/Seeking.h"
#include "support/TestSupport.h"

namespace tessaly::test {

const Clip& mp4Clip() {
    // The static runs ensureFixture on the first call only, and the reference stays valid until
    // the program ends. The frame count has to match the arguments: 4 s at 25 fps is 100.
    static const Clip clip{
        ensureFixture(
            "player-testsrc-25fps-v1.mp4",
            {"-f",       "lavfi",   "-i",      "testsrc=size=320x240:rate=25:duration=4",
             "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=4",
             "-c:v",     "libx264", "-preset", "veryfast",
             "-g",       "12",      "-bf",     "2",
             "-pix_fmt", "yuv420p", "-c:a",    "aac",
             "-ac",      "2",       "-b:a",    "96k",
             "-shortest"}),
        25.0, 100, true};
    return clip;
}

const Clip& mkvClip() {
    static const Clip clip{
        ensureFixture("player-testsrc-2997fps-v1.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=3",
                       "-c:v", "libx264", "-preset", "veryfast", "-g", "15", "-pix_fmt", "yuv420p",
                       "-frames:v", "90"}),
        30000.0 / 1001.0, 90, false};
    return clip;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        // `done` is asked at least once even with a timeout of 0, and once more when time is up,
        // so it must stand being called twice in a row.
        if (timer.elapsed() > timeoutMs)
            return done();
        QThread::msleep(2);
    }
}

void pumpFor(int ms) {
    waitUntil([] { return false; }, ms);
}

std::unique_ptr<PlayerDialog> openPlayer(const std::string& path) {
    auto player = std::make_unique<PlayerDialog>(nullptr, QString::fromStdString(path));
    player->show();
    PlayerDialog* p = player.get();
    // A window that is no longer visible counts as a failed opening. The result of the wait is
    // dropped, so the caller checks isOpen() itself.
    waitUntil([p] { return p->session().isOpen() || !p->isVisible(); }, 15000);
    return player;
}

bool waitForState(PlayerDialog& player, FilterState state, int timeoutMs) {
    return waitUntil(
        [&] {
            if (!player.session().isOpen() || player.session().state() != state)
                return false;
            // The session's state alone is not enough: the graph must answer S_OK, as other codes
            // mean it has not settled. The timeout of 0 leaves the waiting to waitUntil, which
            // keeps events flowing.
            FilterState s;
            return player.session().graph()->GetState(0, &s) == S_OK;
        },
        timeoutMs);
}

std::optional<int> shownFrame(PlayerDialog& player, double fps) {
    RefPtr<ICurrentPicture> picture = query<ICurrentPicture>(player.session().videoRenderer());
    ReferenceTime start = 0, stop = 0;
    if (!picture || failed(picture->GetCurrentPictureTime(&start, &stop)))
        return std::nullopt;
    // Rounding absorbs time stamps kept in whole milliseconds: frame 1 at 29.97 fps starts at
    // 33.37 ms, is stored as 33 ms and gives 0.989, which cutting would turn into frame 0.
    return int(std::lround(toSeconds(start) * fps));
}

QImage shownPicture(PlayerDialog& player) {
    IVideoWindow* window = player.session().videoWindow();
    void* owner = nullptr;
    if (!window || failed(window->get_Owner(&owner)) || !owner)
        return {};
    // The owner comes back as a bare pointer; the cast holds only while the player hands its video
    // area over as a QWidget.
    auto* area = static_cast<QWidget*>(owner);
    QWidget* video = area->findChild<QWidget*>(QStringLiteral("videoRendererWindow"),
                                               Qt::FindDirectChildrenOnly);
    if (!video)
        return {};
    // Lets pending resizes and repaints happen before the grab.
    QCoreApplication::processEvents();
    return video->grab().toImage();
}

QImage referenceFrame(const Clip& clip, int frame) {
    const std::string name = std::filesystem::path(clip.path).stem().string() + "-frame" +
                             std::to_string(frame) + ".png";
    // Frames count from 0, as `n` does in ffmpeg's select filter. The backslash keeps the comma
    // inside eq() from ending the filter.
    const std::string path =
        ensureFixture(name, {"-i", clip.path, "-vf", "select=eq(n\\," + std::to_string(frame) + ")",
                             "-fps_mode", "passthrough", "-frames:v", "1"});
    return QImage(QString::fromStdString(path));
}

namespace {

// Sums the differences of red, green and blue per pixel, so the mean runs from 0 to 765: (10, 20,
// 30) against (13, 18, 30) adds 5. Both images must have the same size, since `b` is read at the
// positions of `a`.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (double(x.width()) * x.height());
}

}  // namespace

int closestFrame(const QImage& picture, const Clip& clip, std::initializer_list<int> candidates) {
    int best = -1;
    double bestDifference = std::numeric_limits<double>::max();
    for (int frame : candidates) {
        const QImage reference = referenceFrame(clip, frame);
        const QImage scaled =
            picture.scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = meanDifference(scaled, reference);
        // On a tie the earlier candidate stays. An empty picture makes the mean 0 / 0, which is
        // never smaller, so the answer is then -1.
        if (difference < bestDifference) {
            bestDifference = difference;
            best = frame;
        }
    }
    return best;
}

std::optional<QString> catchErrorBox(const std::function<void()>& action, int timeoutMs) {
    std::optional<QString> text;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(20);
    // A modal box runs its own event loop inside `action`, which returns only once the box is
    // closed. The timer still fires in that loop, so it has to be started before `action` runs.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
            poll.stop();
        } else if (elapsed.elapsed() > timeoutMs) {
            poll.stop();
        }
    });
    poll.start();
    action();
    // The box may also open from an event after `action` has returned; this wait lets the timer go
    // on until it finds one or gives up.
    if (!text)
        waitUntil([&] { return text.has_value() || !poll.isActive(); }, timeoutMs);
    return text;
}

std::string saveScreenshot(const QImage& image, const std::string& name) {
    QDir dir(qEnvironmentVariable("TESSALY_BINARY_DIR", QDir::tempPath()));
    dir.mkpath(QStringLiteral("screenshots"));
    const QString path =
        dir.filePath(QStringLiteral("screenshots/%1.png").arg(QString::fromStdString(name)));
    image.save(path);
    return path.toStdString();
}

}  // namespace tessaly::test
