/*
 * Derives each control rectangle from one stored measurement, never from the previous result, so
 * repeated resizing cannot build up rounding errors. measure has to come first; arrange then works
 * out how far the client area has grown and moves or stretches the parts accordingly. The lower
 * limits keep a smaller client area from pushing controls past their first places.
 */
#include "player/PlayerLayout.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

void PlayerLayout::measure(const QSize& client, const PlayerControlRects& rects) {
    client_ = client;
    first_ = rects;
    rowBounds_ = QRect();
    // Uniting with an empty rectangle gives the other one, so the first button sets the bounds. An
    // empty row leaves them empty.
    for (const QRect& r : rects.row)
        rowBounds_ = rowBounds_.united(r);
    measured_ = true;
}

QRect PlayerLayout::videoRoom(const QSize& client) const {
    const QRect& v = first_.video;
    // Uses left plus width because QRect::right() lies one pixel less than that.
    const int rightMargin = client_.width() - (v.left() + v.width());
    const int bottomMargin = client_.height() - (v.top() + v.height());
    const int width = std::max(v.width(), client.width() - rightMargin - v.left());
    const int height = std::max(v.height(), client.height() - bottomMargin - v.top());
    return QRect(v.left(), v.top(), width, height);
}

QRect PlayerLayout::fitAspect(const QRect& room, const QSize& aspect) {
    if (aspect.width() <= 0 || aspect.height() <= 0 || room.isEmpty())
        return room;
    const double ratio = double(aspect.width()) / double(aspect.height());
    int width = room.width();
    // Width is tried first. For 16:9 in a room of 800 by 400, 800 wide would need a height of 450,
    // so the height becomes 400, the width 711 and the left offset 44.
    int height = int(std::lround(width / ratio));
    if (height > room.height()) {
        height = room.height();
        width = std::min(room.width(), int(std::lround(height * ratio)));
    }
    // Extreme ratios can round a side to 0: 1000:1 in a room 100 wide gives 0.1.
    width = std::max(width, 1);
    height = std::max(height, 1);
    return QRect(room.left() + (room.width() - width) / 2,
                 room.top() + (room.height() - height) / 2, width, height);
}

namespace {

// A label's place: its distance from the right and bottom edges kept, never left of or above
// where it began.
QRect keepFromCorner(const QRect& first, const QSize& firstClient, const QSize& client) {
    const int left = std::max(first.left(), client.width() - (firstClient.width() - first.left()));
    const int top = std::max(first.top(), client.height() - (firstClient.height() - first.top()));
    return QRect(QPoint(left, top), first.size());
}

}  // namespace

PlayerControlRects PlayerLayout::arrange(const QSize& client,
                                         std::optional<QSize> pictureAspect) const {
    if (!measured_)
        return first_;
    PlayerControlRects out = first_;

    const QRect& seek = first_.seekBar;
    const int seekTop = std::max(seek.top(), client.height() - (client_.height() - seek.top()));
    const int seekWidth = std::max(seek.width(), seek.width() + client.width() - client_.width());
    out.seekBar = QRect(seek.left(), seekTop, seekWidth, seek.height());

    const QRect room = videoRoom(client);
    out.video = pictureAspect ? fitAspect(room, *pictureAspect) : room;

    out.positionLabel = keepFromCorner(first_.positionLabel, client_, client);
    out.hiddenLabel = keepFromCorner(first_.hiddenLabel, client_, client);

    const int rowLeft = std::max(rowBounds_.left(), (client.width() - rowBounds_.width()) / 2);
    const int rowTop =
        std::max(rowBounds_.top(), client.height() - (client_.height() - rowBounds_.top()));
    // One shift for the whole row keeps the gaps between its members unchanged.
    const QPoint shift(rowLeft - rowBounds_.left(), rowTop - rowBounds_.top());
    for (QRect& r : out.row)
        r.translate(shift);
    return out;
}

}  // namespace tessaly
