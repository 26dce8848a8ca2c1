// What the render module's graph tests share: the registry of every built module, the generated
// clips, a playback graph built by RenderFile, waiting for graph events while the GUI thread's
// events are processed, and reading the picture a video window shows.
#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <string>

#include "mediakit/FilterGraph.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/PluginLoader.h"

class QWidget;

namespace tessaly::test {

// The object name of the video renderer's window.
inline const QString kVideoWindowName = QStringLiteral("videoRendererWindow");

// The registry with every module of the plugin folder, loaded once for the test program.
FilterRegistry& moduleRegistry();
const PluginLoadReport& moduleReport();

// A 2-second clip (MP4: H.264 64x48 at 10 fps, key frames every 5 frames; AAC stereo sine): every
// picture is flat grey, frame n with luma 40 + 9n, so a picture tells its frame number.
std::string grayStepsClip();
// A 1-second clip (Matroska: H.264 96x64 test pattern with pixels twice as wide as high, so the
// picture is 3:1), no sound.
std::string widePixelsClip();

// The frame number of a grey-steps picture from the colour at the centre of `image` (its grey
// level after limited-range conversion to RGB), or nothing when the image is empty.
std::optional<int> grayStepsFrame(const QImage& image);

// A playback graph of `path` on moduleRegistry(), built with RenderFile; the renderers found by
// their friendly names (null when absent).
struct Playback {
    explicit Playback(const std::string& path);
    ~Playback();
    RefPtr<FilterGraph> graph;
    HRESULT rendered = E_FAIL;
    RefPtr<IBaseFilter> video;
    RefPtr<IBaseFilter> audio;
};

// Waits up to `timeoutMs` for graph event `code`, processing the GUI thread's events meanwhile;
// other events are skipped. False on timeout.
bool waitForEvent(FilterGraph* graph, long code, int timeoutMs);
// Pauses the calling (GUI) thread for `ms` while processing its events.
void pumpEvents(int ms);
// The window's contents as painted now.
QImage grabWindow(QWidget* window);

}  // namespace tessaly::test
