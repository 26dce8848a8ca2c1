// PlayerLayout: where the player's controls go when its window is resized. The layout is measured
// once, at the template's size; every later size is derived from that measurement:
//
// - The seek bar keeps its left edge, its height and its distance from the bottom edge (never
//   above its first top) and grows with the window's width (never narrower than at first).
// - The video area keeps its left and top edges and may use the width up to its first right
//   margin and the height down to its first distance from the bottom (never less than its first
//   size). Without a picture it takes all of that; with one it takes the largest rectangle of the
//   picture's aspect ratio that fits, centred.
// - The position label (and the hidden label beside it) keep their distance from the right and
//   bottom edges, never left of or above where they began.
// - The button row with the volume slider moves as one block: centred horizontally, never left of
//   its first left edge, and at its first distance from the bottom, never above its first top.
//
// Plain geometry, any thread.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tessaly {

struct PlayerControlRects {
    QRect video;
    QRect seekBar;
    QRect positionLabel;
    QRect hiddenLabel;
    std::vector<QRect> row;  // the buttons and the volume slider
};

class PlayerLayout {
  public:
    // Remembers the first geometry: the controls at client size `client`.
    void measure(const QSize& client, const PlayerControlRects& rects);
    bool measured() const { return measured_; }

    // The controls for client size `client`; `pictureAspect` is the picture's aspect ratio as
    // width:height (none: no picture, the video area takes all its room). Before measure(), the
    // first geometry is returned unchanged.
    PlayerControlRects arrange(const QSize& client, std::optional<QSize> pictureAspect) const;

    // The room the video area may use at client size `client`.
    QRect videoRoom(const QSize& client) const;
    // The largest rectangle of aspect x:y that fits in `room`, centred (as wide as the room allows,
    // then as tall as allowed when that is too tall). `room` itself for an empty aspect.
    static QRect fitAspect(const QRect& room, const QSize& aspect);

  private:
    bool measured_ = false;
    QSize client_;
    PlayerControlRects first_;
    QRect rowBounds_;
};

}  // namespace tessaly
