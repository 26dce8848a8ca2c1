/*
 * Wraps a small vector drawing in a QIcon, so the picture is painted afresh for each size asked
 * for. An icon engine holds only the glyph's id; its paint method scales a 16 by 16 grid to the
 * target rectangle and lets drawGlyph fill in the shape. Requests for a pixmap go through the same
 * paint method on a transparent image, so both routes give the same picture.
 */
#include "player/PlayerIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <array>

namespace tessaly {

namespace {

// Shapes on a 16 x 16 grid, scaled to the rectangle asked for.
QPainterPath triangle(double left, double right, double top, double bottom, bool pointsRight) {
    // The tip lies halfway between top and bottom. left and right are the outer edges whichever
    // way the triangle points, so callers can set shapes edge to edge.
    QPainterPath path;
    const double middle = (top + bottom) / 2;
    if (pointsRight) {
        path.moveTo(left, top);
        path.lineTo(right, middle);
        path.lineTo(left, bottom);
    } else {
        path.moveTo(right, top);
        path.lineTo(left, middle);
        path.lineTo(right, bottom);
    }
    path.closeSubpath();
    return path;
}

QPainterPath bar(double left, double top, double width, double height) {
    QPainterPath path;
    path.addRect(left, top, width, height);
    return path;
}

QPainterPath speaker() {
    QPainterPath path;
    // The outline ends at x = 8.5, leaving the right part of the grid for the sound arcs or the
    // cross.
    path.moveTo(1.5, 5.5);
    path.lineTo(4.5, 5.5);
    path.lineTo(8.5, 2);
    path.lineTo(8.5, 14);
    path.lineTo(4.5, 10.5);
    path.lineTo(1.5, 10.5);
    path.closeSubpath();
    return path;
}

void drawGlyph(QPainter& p, PlayerIconId id, const QColor& color) {
    // Pen and brush are changed and not put back; paint saves and restores the painter around this
    // call.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Used only for the sound arcs and the cross; the filled shapes are drawn without an outline.
    QPen line(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (id) {
        case PlayerIconId::Play:
            p.drawPath(triangle(4, 13, 2.5, 13.5, true));
            break;
        case PlayerIconId::Pause:
            p.drawPath(bar(3.5, 3, 3.5, 10) + bar(9, 3, 3.5, 10));
            break;
        case PlayerIconId::Stop:
            p.drawPath(bar(3.5, 3.5, 9, 9));
            break;
        case PlayerIconId::Start:
            // The parts touch without overlapping: the bar spans 2 to 4, the triangles 4 to 9 and
            // 9 to 14. End is the mirror image.
            p.drawPath(bar(2, 3, 2, 10) + triangle(4, 9, 3, 13, false) +
                       triangle(9, 14, 3, 13, false));
            break;
        case PlayerIconId::End:
            p.drawPath(triangle(2, 7, 3, 13, true) + triangle(7, 12, 3, 13, true) +
                       bar(12, 3, 2, 10));
            break;
        case PlayerIconId::PreviousFrame:
            p.drawPath(triangle(3, 10, 3, 13, false) + bar(11, 3, 2, 10));
            break;
        case PlayerIconId::NextFrame:
            p.drawPath(bar(3, 3, 2, 10) + triangle(6, 13, 3, 13, true));
            break;
        case PlayerIconId::FullScreen: {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            const double a = 2.5, b = 13.5, c = 5;
            // Each entry is a corner point followed by the x and y directions leading inwards from
            // it. The arms are c - a = 2.5 long: for {b, a, -1, 1} the line runs from (13.5, 5) to
            // (13.5, 2.5) to (11, 2.5).
            for (const auto& corner : {std::array<double, 4>{a, a, 1, 1},
                                       {b, a, -1, 1},
                                       {a, b, 1, -1},
                                       {b, b, -1, -1}}) {
                QPainterPath path;
                path.moveTo(corner[0], corner[1] + corner[3] * (c - a));
                path.lineTo(corner[0], corner[1]);
                path.lineTo(corner[0] + corner[2] * (c - a), corner[1]);
                p.drawPath(path);
            }
            // The corners needed a pen and no brush; the centre square needs the reverse.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(bar(5.5, 5.5, 5, 5));
            break;
        }
        case PlayerIconId::SoundOn: {
            p.drawPath(speaker());
            p.setBrush(Qt::NoBrush);
            p.setPen(line);
            // Qt counts arc angles in sixteenths of a degree from three o'clock, so this runs from
            // -50 to +50 degrees, opening away from the speaker.
            p.drawArc(QRectF(6.5, 5, 5, 6), -50 * 16, 100 * 16);
            p.drawArc(QRectF(6, 2.5, 8.5, 11), -55 * 16, 110 * 16);
            break;
        }
        case PlayerIconId::Muted: {
            p.drawPath(speaker());
            p.setPen(line);
            p.drawLine(QPointF(10.5, 5.5), QPointF(14.5, 10.5));
            p.drawLine(QPointF(14.5, 5.5), QPointF(10.5, 10.5));
            break;
        }
    }
}

// The id is the engine's whole state, so a clone needs nothing else.
class GlyphEngine : public QIconEngine {
  public:
    explicit GlyphEngine(PlayerIconId id) : id_(id) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Read at each paint, so a changed palette shows the next time the icon is drawn.
        QColor color = QGuiApplication::palette().color(QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.3f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Width and height scale separately, so a rectangle that is not square stretches the
        // glyph.
        painter->scale(rect.width() / 16.0, rect.height() / 16.0);
        drawGlyph(*painter, id_, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap image(size * scale);
        // A new pixmap's contents are undefined; without the fill, the area around the glyph could
        // show garbage.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is changed and returned.
            QPainter painter(&image);
            paint(&painter, QRect(QPoint(0, 0), image.size()), mode, state);
        }
        // Set only after painting: paint was given the size in real pixels, and a painter opened
        // on an image with a ratio of 2 would have doubled the drawing again.
        image.setDevicePixelRatio(scale);
        return image;
    }

    QIconEngine* clone() const override { return new GlyphEngine(id_); }

  private:
    PlayerIconId id_;
};

}  // namespace

QIcon PlayerIcon(PlayerIconId id) {
    // QIcon takes ownership of the engine, so nothing is deleted here.
    return QIcon(new GlyphEngine(id));
}

}  // namespace tessaly
