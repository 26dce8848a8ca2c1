// What the player's window tests share: generated clips that carry their frame number in the
// picture (the testsrc pattern), opening the player on a path, waiting for a condition while the
// GUI thread's events are processed, which frame is on show, and the error box.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "player/PlayerDialog.h"

namespace tessaly::test {

// A generated clip and its facts.
struct Clip {
    std::string path;
    double fps = 0;
    int frames = 0;
    bool audio = false;
};

// 4 s of the testsrc pattern at 320x240, 25 fps (100 frames), H.264 with a key frame every 12
// pictures and B-frames, AAC stereo sine; MP4.
const Clip& mp4Clip();
// 3 s at 320x240 and 29.97 fps (90 frames), H.264 without sound, in Matroska (time stamps rounded
// to milliseconds, so frame times never add up exactly).
const Clip& mkvClip();

// Processes the GUI thread's events until `done` or `timeoutMs` passed; the last answer of `done`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);
// Processes events for `ms` (to let something that must not happen have its chance).
void pumpFor(int ms);

// A player shown on `path`, after its file was opened (or the opening failed).
std::unique_ptr<PlayerDialog> openPlayer(const std::string& path);
// Waits until the player's graph settled in `state`.
bool waitForState(PlayerDialog& player, FilterState state, int timeoutMs = 10000);

// The frame number of the picture on show, from its time as the video renderer tells it.
std::optional<int> shownFrame(PlayerDialog& player, double fps);
// The picture in the player's video window as painted now (empty without one).
QImage shownPicture(PlayerDialog& player);
// The frame of `clip` as the ffmpeg tool decodes it (cached as a PNG fixture).
QImage referenceFrame(const Clip& clip, int frame);
// Which of `candidates` frames of `clip` the `picture` looks like most (mean difference after
// scaling both to the clip's size).
int closestFrame(const QImage& picture, const Clip& clip, std::initializer_list<int> candidates);

// Runs `action`; the error box it opens is read and closed. The box's text, or nothing when no
// box appeared within `timeoutMs`.
std::optional<QString> catchErrorBox(const std::function<void()>& action, int timeoutMs = 10000);

// Saves `image` as build-tree/screenshots/`name`.png; returns the path.
std::string saveScreenshot(const QImage& image, const std::string& name);

}  // namespace tessaly::test

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
