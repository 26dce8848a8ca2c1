// SvgPicture: a vector picture read from the small subset of SVG 1.1 that our own icons use,
// painted with QPainter at any size, so icons stay sharp at every scale and device pixel ratio.
//
// Supported: <svg> with viewBox (else width/height); <g>, <defs>, <title>, <desc>; <path> (every
// path command, arcs included), <rect> (rx, ry), <circle>, <ellipse>, <line>, <polyline>,
// <polygon>; <linearGradient> and <radialGradient> with <stop>s, in objectBoundingBox or
// userSpaceOnUse units, referenced as fill or stroke "url(#id)"; presentation attributes and the
// style attribute: fill, fill-opacity, fill-rule, stroke, stroke-width, stroke-opacity,
// stroke-linecap, stroke-linejoin, opacity; transform (matrix, translate, scale, rotate with or
// without a centre). A group's opacity is handed on to each child, which is exact for the
// non-overlapping shapes our icons group. Anything else is skipped and named in problems(), which
// the tests require to be empty for every icon we ship.
//
// Thread safety: a picture is immutable after parsing; paint() may run on any thread that may
// paint (QImage painting is thread-safe).
#pragma once

#include <QBrush>
#include <QByteArray>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <vector>

class QImage;
class QPainter;

namespace tessaly {

class SvgPicture {
  public:
    // Parses SVG text. A document that is not well-formed XML or has no <svg> root is invalid
    // (isValid() false, paint() draws nothing).
    static SvgPicture fromData(const QByteArray& svgText);
    // Reads a file (or a Qt resource path ":/..."); invalid when it cannot be read.
    static SvgPicture fromFile(const QString& path);

    bool isValid() const { return valid_; }
    // The viewBox of the document (its user space).
    QRectF viewBox() const { return viewBox_; }
    // Everything of the document that was not understood and therefore not drawn.
    const QStringList& problems() const { return problems_; }

    // Paints the picture into `target`, keeping its aspect ratio, centred (as
    // preserveAspectRatio="xMidYMid meet" does). The painter's state is restored afterwards.
    void paint(QPainter& painter, const QRectF& target) const;
    // The picture rendered into a transparent ARGB32 premultiplied image of `pixels`.
    QImage render(QSize pixels) const;

    // One filled and/or stroked shape: its outline in its own coordinates and the transform
    // into the document's user space (which also scales its pen and gradients, as SVG does).
    struct Shape {
        QPainterPath path;
        QTransform transform;
        QBrush fill{Qt::NoBrush};  // Qt::NoBrush when not filled
        QPen stroke{Qt::NoPen};    // Qt::NoPen when not stroked
        qreal fillOpacity = 1;     // fill-opacity times the element's and its groups' opacity
        qreal strokeOpacity = 1;   // stroke-opacity times the same
    };

  private:
    friend class SvgParser;
    bool valid_ = false;
    QRectF viewBox_;
    std::vector<Shape> shapes_;
    QStringList problems_;
};

}  // namespace tessaly
