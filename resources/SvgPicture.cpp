/*
 * Reads SVG text into a flat list of shapes and paints that list scaled to a target rectangle. The
 * text first becomes an element tree; a parser then indexes the ids, takes the view box and walks
 * the tree, copying the inherited style at each level and turning drawable elements into paths
 * with brush, pen, opacities and transform resolved. Painting needs only that list, so the tree is
 * dropped after parsing. Unusable paints, elements, path data and transforms are noted in the
 * picture's problem list without stopping the rest, while malformed XML or a root other than svg
 * ends the reading.
 */
#include "resources/SvgPicture.h"

#include "resources/SvgGeometry.h"

#include <QColor>
#include <QFile>
#include <QGradient>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <optional>

namespace tessaly {

namespace {

// A parsed element: name, attributes (style declarations merged in) and children.
struct Node {
    QString name;
    QHash<QString, QString> attrs;
    std::vector<std::unique_ptr<Node>> children;

    QString attr(const QString& key, const QString& fallback = {}) const {
        auto it = attrs.find(key);
        return it == attrs.end() ? fallback : it.value();
    }
};

// Builds the tree with a stack of the open elements: a start tag becomes a child of the top one,
// an end tag pops it. The stack holds plain pointers, which stay valid because moving a unique_ptr
// does not move its node. An XML error anywhere discards the whole tree and returns null.
// Character data is not kept.
std::unique_ptr<Node> readTree(const QByteArray& text, QString* error) {
    QXmlStreamReader xml(text);
    std::unique_ptr<Node> root;
    std::vector<Node*> stack;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto node = std::make_unique<Node>();
            // The local name, so a prefixed element such as svg:path is found as path.
            node->name = xml.name().toString();
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // "xlink:href" and "href" mean the same to us.
                QString key = a.qualifiedName().toString();
                if (key == QLatin1String("xlink:href"))
                    key = QStringLiteral("href");
                node->attrs.insert(key, a.value().toString().trimmed());
            }
            // Style declarations win over presentation attributes.
            const QString style = node->attrs.value(QStringLiteral("style"));
            for (const QString& decl : style.split(u';', Qt::SkipEmptyParts)) {
                int colon = decl.indexOf(u':');
                if (colon > 0)
                    node->attrs.insert(decl.left(colon).trimmed(), decl.mid(colon + 1).trimmed());
            }
            Node* raw = node.get();
            if (stack.empty()) {
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (xml.isEndElement()) {
            stack.pop_back();
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return nullptr;
    }
    return root;
}

// Takes the first number of the attribute, so "24px" reads as 24; a missing attribute or one that
// starts with other text gives the fallback.
double number(const Node& n, const QString& key, double fallback = 0) {
    auto v = svgNumbers(n.attr(key));
    return v.empty() ? fallback : v.front();
}

// A paint as written, not yet a brush: `url` holds a bare id without the #, which brush() looks up
// once the shape's box is known.
struct Paint {
    enum class Kind { None, Color, Url } kind = Kind::None;
    QColor color;
    QString url;
};

// Inherited presentation state.
struct Style {
    // These are SVG's initial values: an element with no styling at all is filled black and has no
    // stroke.
    Paint fill{Paint::Kind::Color, QColor(Qt::black), {}};
    Paint stroke;
    qreal fillOpacity = 1;
    qreal strokeOpacity = 1;
    qreal strokeWidth = 1;
    Qt::FillRule fillRule = Qt::WindingFill;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    qreal opacity = 1;  // product of the element's and its ancestors' opacity
    QTransform transform;
};

// Reads an opacity or offset as a plain number or a percentage and clamps it: "50%" is 0.5 and
// "1.5" is 1. Empty or unreadable text gives the fallback.
double fraction(const QString& text, double fallback) {
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    double v;
    if (text.endsWith(u'%')) {
        v = text.chopped(1).toDouble(&ok) / 100.0;
    } else {
        v = text.toDouble(&ok);
    }
    return ok ? std::clamp(v, 0.0, 1.0) : fallback;
}

}  // namespace

class SvgParser {
  public:
    explicit SvgParser(SvgPicture& out) : out_(out) {}

    // Sets valid_ only at the end, so a foreign root leaves without it, whereas problems met
    // during the walk do not prevent it. The tree must outlive this parser, because the id index
    // points into it.
    void run(const Node& root) {
        if (root.name != QLatin1String("svg")) {
            out_.problems_ << QStringLiteral("root element is <%1>, not <svg>").arg(root.name);
            return;
        }
        // Must come before the walk, since a shape may refer to a gradient that is defined after
        // it.
        collectIds(root);
        auto vb = svgNumbers(root.attr(QStringLiteral("viewBox")));
        // A view box with the wrong count of numbers or without a positive size is passed over for
        // width and height, each 16 when not given.
        if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
            out_.viewBox_ = QRectF(vb[0], vb[1], vb[2], vb[3]);
        } else {
            out_.viewBox_ = QRectF(0, 0, number(root, QStringLiteral("width"), 16),
                                   number(root, QStringLiteral("height"), 16));
        }
        Style style;
        // The root's own fill, stroke and transform pass down to its children like those of a
        // group.
        applyStyle(root, style);
        for (const auto& child : root.children)
            walk(*child, style);
        out_.valid_ = true;
    }

  private:
    // Parents are entered before their children, and an id used twice ends up naming the later
    // element.
    void collectIds(const Node& n) {
        QString id = n.attr(QStringLiteral("id"));
        if (!id.isEmpty())
            ids_.insert(id, &n);
        for (const auto& c : n.children)
            collectIds(*c);
    }

    // Each text is listed once, however many elements cause it.
    void problem(const QString& text) {
        if (!out_.problems_.contains(text))
            out_.problems_ << text;
    }

    // Returns the inherited paint when the attribute is absent, says "inherit" or cannot be read
    // as a colour; only the last is a problem. "none" differs from absent: it switches an
    // inherited paint off.
    Paint parsePaint(const QString& text, const Paint& inherited) {
        if (text.isEmpty() || text == QLatin1String("inherit"))
            return inherited;
        if (text == QLatin1String("none"))
            return {};
        if (text.startsWith(QLatin1String("url("))) {
            qsizetype hash = text.indexOf(u'#');
            qsizetype close = text.indexOf(u')');
            if (hash > 0 && close > hash)
                return {Paint::Kind::Url, {}, text.mid(hash + 1, close - hash - 1)};
        }
        QColor c = QColor::fromString(text);
        if (!c.isValid()) {
            problem(QStringLiteral("paint \"%1\"").arg(text));
            return inherited;
        }
        return {Paint::Kind::Color, c, {}};
    }

    // Expects `s` to hold a copy of the parent's style and overwrites what the element sets;
    // attributes that are absent or not recognised leave the inherited value.
    void applyStyle(const Node& n, Style& s) {
        s.fill = parsePaint(n.attr(QStringLiteral("fill")), s.fill);
        s.stroke = parsePaint(n.attr(QStringLiteral("stroke")), s.stroke);
        s.fillOpacity = fraction(n.attr(QStringLiteral("fill-opacity")), s.fillOpacity);
        s.strokeOpacity = fraction(n.attr(QStringLiteral("stroke-opacity")), s.strokeOpacity);
        // Multiplied, not replaced: 0.5 on a group and 0.5 on its child make 0.25.
        s.opacity *= fraction(n.attr(QStringLiteral("opacity")), 1);
        QString w = n.attr(QStringLiteral("stroke-width"));
        if (!w.isEmpty())
            s.strokeWidth = number(n, QStringLiteral("stroke-width"), s.strokeWidth);
        QString rule = n.attr(QStringLiteral("fill-rule"));
        if (rule == QLatin1String("evenodd"))
            s.fillRule = Qt::OddEvenFill;
        if (rule == QLatin1String("nonzero"))
            s.fillRule = Qt::WindingFill;
        QString cap = n.attr(QStringLiteral("stroke-linecap"));
        if (cap == QLatin1String("round"))
            s.cap = Qt::RoundCap;
        if (cap == QLatin1String("square"))
            s.cap = Qt::SquareCap;
        if (cap == QLatin1String("butt"))
            s.cap = Qt::FlatCap;
        QString join = n.attr(QStringLiteral("stroke-linejoin"));
        if (join == QLatin1String("round"))
            s.join = Qt::RoundJoin;
        if (join == QLatin1String("bevel"))
            s.join = Qt::BevelJoin;
        if (join == QLatin1String("miter"))
            s.join = Qt::MiterJoin;
        QString t = n.attr(QStringLiteral("transform"));
        if (!t.isEmpty()) {
            bool ok = true;
            QTransform local = parseSvgTransform(t, &ok);
            if (!ok)
                problem(QStringLiteral("transform \"%1\"").arg(t));
            // The left factor applies first, so a point passes through the element's own transform
            // and then its ancestors'.
            s.transform = local * s.transform;
        }
    }

    // Adds the shapes in document order, which is also the painting order. An element that is
    // neither a group, a known shape nor on the skip list is reported and its children are not
    // visited.
    void walk(const Node& n, const Style& parent) {
        const QString& name = n.name;
        // Gradients are reached through the id index when a paint names them, so skipping them
        // here loses nothing.
        if (name == QLatin1String("defs") || name == QLatin1String("title") ||
            name == QLatin1String("desc") || name == QLatin1String("linearGradient") ||
            name == QLatin1String("radialGradient") || name == QLatin1String("metadata")) {
            return;
        }
        // A copy, so that what this element sets cannot leak to its siblings.
        Style s = parent;
        applyStyle(n, s);
        if (name == QLatin1String("g")) {
            for (const auto& c : n.children)
                walk(*c, s);
            return;
        }
        QPainterPath path;
        if (!shapePath(n, path)) {
            problem(QStringLiteral("element <%1>").arg(name));
            return;
        }
        path.setFillRule(s.fillRule);
        SvgPicture::Shape shape;
        shape.path = path;
        shape.transform = s.transform;
        // Lines and polylines are never filled.
        const bool open = name == QLatin1String("line") || name == QLatin1String("polyline");
        // Measured before the transform and without the stroke width; the gradient and the path
        // are later mapped together by the shape's transform.
        const QRectF box = path.boundingRect();
        if (!open)
            shape.fill = brush(s.fill, box);
        if (s.stroke.kind != Paint::Kind::None && s.strokeWidth > 0) {
            QPen pen(brush(s.stroke, box), s.strokeWidth, Qt::SolidLine, s.cap, s.join);
            // SVG's initial miter limit is 4, while Qt's default is 2.
            pen.setMiterLimit(4);
            shape.stroke = pen;
        }
        // Ancestors' opacity is folded in here, so painting needs no notion of groups.
        shape.fillOpacity = s.fillOpacity * s.opacity;
        shape.strokeOpacity = s.strokeOpacity * s.opacity;
        out_.shapes_.push_back(shape);
    }

    // False means only that the element is not a shape this parser knows. Malformed path data
    // still returns true, and the part read before the error is drawn.
    bool shapePath(const Node& n, QPainterPath& path) {
        const QString& name = n.name;
        if (name == QLatin1String("path")) {
            if (!parseSvgPathData(n.attr(QStringLiteral("d")), path))
                problem(QStringLiteral("path data \"%1\"").arg(n.attr(QStringLiteral("d"))));
            return true;
        }
        if (name == QLatin1String("rect")) {
            double x = number(n, QStringLiteral("x")), y = number(n, QStringLiteral("y"));
            double w = number(n, QStringLiteral("width")), h = number(n, QStringLiteral("height"));
            bool hasRx = n.attrs.contains(QStringLiteral("rx"));
            bool hasRy = n.attrs.contains(QStringLiteral("ry"));
            double rx = number(n, QStringLiteral("rx")), ry = number(n, QStringLiteral("ry"));
            // A single given radius serves both axes. It is copied before the limits below, so
            // each axis is cut by its own side: a 4 by 10 rectangle with rx 4 gets rx 2 and ry 4.
            if (hasRx && !hasRy)
                ry = rx;
            if (hasRy && !hasRx)
                rx = ry;
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            if (rx > 0 && ry > 0) {
                path.addRoundedRect(QRectF(x, y, w, h), rx, ry);
            } else {
                path.addRect(QRectF(x, y, w, h));
            }
            return true;
        }
        if (name == QLatin1String("circle") || name == QLatin1String("ellipse")) {
            double cx = number(n, QStringLiteral("cx")), cy = number(n, QStringLiteral("cy"));
            double rx, ry;
            if (name == QLatin1String("circle")) {
                rx = ry = number(n, QStringLiteral("r"));
            } else {
                rx = number(n, QStringLiteral("rx"));
                ry = number(n, QStringLiteral("ry"));
            }
            path.addEllipse(QPointF(cx, cy), rx, ry);
            return true;
        }
        if (name == QLatin1String("line")) {
            path.moveTo(number(n, QStringLiteral("x1")), number(n, QStringLiteral("y1")));
            path.lineTo(number(n, QStringLiteral("x2")), number(n, QStringLiteral("y2")));
            return true;
        }
        if (name == QLatin1String("polyline") || name == QLatin1String("polygon")) {
            std::vector<double> p = svgNumbers(n.attr(QStringLiteral("points")));
            // Takes the numbers in pairs; an odd one at the end is dropped.
            for (size_t i = 0; i + 1 < p.size(); i += 2) {
                if (i == 0) {
                    path.moveTo(p[0], p[1]);
                } else {
                    path.lineTo(p[i], p[i + 1]);
                }
            }
            if (name == QLatin1String("polygon"))
                path.closeSubpath();
            return true;
        }
        return false;
    }

    // `box` is the shape's bounding box, the unit square of objectBoundingBox gradients.
    QBrush brush(const Paint& p, const QRectF& box) {
        if (p.kind == Paint::Kind::None)
            return Qt::NoBrush;
        if (p.kind == Paint::Kind::Color)
            return QBrush(p.color);
        const Node* g = ids_.value(p.url);
        if (!g) {
            problem(QStringLiteral("missing paint server #%1").arg(p.url));
            return Qt::NoBrush;
        }
        return gradient(*g, box);
    }

    // The stops of a gradient, following "href" to a template gradient when it has none.
    QGradientStops stops(const Node& g, int depth = 0) {
        QGradientStops out;
        for (const auto& c : g.children) {
            if (c->name != QLatin1String("stop"))
                continue;
            QColor color =
                QColor::fromString(c->attr(QStringLiteral("stop-color"), QStringLiteral("black")));
            if (!color.isValid())
                problem(QStringLiteral("stop colour"));
            color.setAlphaF(color.alphaF() * fraction(c->attr(QStringLiteral("stop-opacity")), 1));
            double offset = fraction(c->attr(QStringLiteral("offset")), 0);
            // Offsets may not run backwards: 0.5 followed by 0.3 is stored as 0.5 twice.
            if (!out.isEmpty())
                offset = std::max(offset, out.back().first);
            out.append({offset, color});
        }
        QString href = g.attr(QStringLiteral("href"));
        // The depth limit ends gradients that refer to each other in a circle, which then have no
        // stops.
        if (out.isEmpty() && href.startsWith(u'#') && depth < 8) {
            if (const Node* base = ids_.value(href.mid(1)))
                return stops(*base, depth + 1);
        }
        return out;
    }

    // Builds the gradient in its own coordinates, whose defaults fit the unit square. Unless user
    // space is asked for, the brush transform then stretches that square over the box: for a box
    // at (2,3) of 10 by 20, the centre (0.5,0.5) lands on (7,13). A gradientTransform is reported
    // and not applied.
    QBrush gradient(const Node& g, const QRectF& box) {
        const bool userSpace =
            g.attr(QStringLiteral("gradientUnits")) == QLatin1String("userSpaceOnUse");
        if (!g.attr(QStringLiteral("gradientTransform")).isEmpty())
            problem(QStringLiteral("gradientTransform"));
        auto coord = [&](const QString& key, double fallback) {
            QString v = g.attr(key);
            if (v.isEmpty())
                return fallback;
            if (v.endsWith(u'%'))
                return v.chopped(1).toDouble() / 100.0;
            return v.toDouble();
        };
        std::unique_ptr<QGradient> grad;
        if (g.name == QLatin1String("linearGradient")) {
            grad = std::make_unique<QLinearGradient>(
                coord(QStringLiteral("x1"), 0), coord(QStringLiteral("y1"), 0),
                coord(QStringLiteral("x2"), 1), coord(QStringLiteral("y2"), 0));
        } else if (g.name == QLatin1String("radialGradient")) {
            double cx = coord(QStringLiteral("cx"), 0.5), cy = coord(QStringLiteral("cy"), 0.5);
            double r = coord(QStringLiteral("r"), 0.5);
            grad = std::make_unique<QRadialGradient>(
                QPointF(cx, cy), r,
                QPointF(coord(QStringLiteral("fx"), cx), coord(QStringLiteral("fy"), cy)));
        } else {
            problem(QStringLiteral("paint server <%1>").arg(g.name));
            return Qt::NoBrush;
        }
        QString spread = g.attr(QStringLiteral("spreadMethod"));
        if (spread == QLatin1String("reflect"))
            grad->setSpread(QGradient::ReflectSpread);
        if (spread == QLatin1String("repeat"))
            grad->setSpread(QGradient::RepeatSpread);
        grad->setStops(stops(g));
        // The brush copies the gradient, so spread and stops have to be set before this.
        QBrush b(*grad);
        // Bounding-box units map the unit square onto the shape's box (an elliptical radial
        // gradient on a non-square box), done with the brush transform.
        if (!userSpace)
            b.setTransform(QTransform(box.width(), 0, 0, box.height(), box.x(), box.y()));
        return b;
    }

    SvgPicture& out_;
    // Points into the tree passed to run() and owns nothing.
    QHash<QString, const Node*> ids_;
};

// Reports failure through the returned picture, which then carries a problem and no shapes. `root`
// stays alive until run() has resolved all references into the shapes.
SvgPicture SvgPicture::fromData(const QByteArray& svgText) {
    SvgPicture picture;
    QString error;
    std::unique_ptr<Node> root = readTree(svgText, &error);
    if (!root) {
        picture.problems_ << QStringLiteral("not well-formed: %1").arg(error);
        return picture;
    }
    SvgParser(picture).run(*root);
    return picture;
}

SvgPicture SvgPicture::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SvgPicture picture;
        picture.problems_ << QStringLiteral("cannot read %1").arg(path);
        return picture;
    }
    return fromData(file.readAll());
}

void SvgPicture::paint(QPainter& painter, const QRectF& target) const {
    if (!valid_ || target.isEmpty() || viewBox_.isEmpty())
        return;
    // The smaller ratio keeps the proportions and fits the whole view box: 24 by 24 in a target of
    // 48 by 32 is drawn 32 by 32, with 8 left free on either side.
    const double scale =
        std::min(target.width() / viewBox_.width(), target.height() / viewBox_.height());
    QTransform view;
    // The last call acts on a point first: the view box centre goes to the origin, is scaled, then
    // moves to the centre of the target.
    view.translate(target.center().x(), target.center().y());
    view.scale(scale, scale);
    view.translate(-viewBox_.center().x(), -viewBox_.center().y());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform base = painter.transform();
    const qreal baseOpacity = painter.opacity();
    for (const Shape& s : shapes_) {
        // Set afresh from `base` for each shape, so transforms do not pile up and the caller's own
        // transform still applies last. Opacity is handled the same way.
        painter.setTransform(s.transform * view * base);
        if (s.fill.style() != Qt::NoBrush) {
            painter.setOpacity(baseOpacity * s.fillOpacity);
            painter.fillPath(s.path, s.fill);
        }
        // The stroke comes after the fill and covers its edge, as SVG orders them.
        if (s.stroke.style() != Qt::NoPen) {
            painter.setOpacity(baseOpacity * s.strokeOpacity);
            painter.strokePath(s.path, s.stroke);
        }
    }
    painter.restore();
}

QImage SvgPicture::render(QSize pixels) const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and whatever the shapes do not cover must be
    // transparent. An invalid picture thus gives a fully transparent image.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Ends painting before the image is handed out, since the painter still refers to it.
    painter.end();
    return image;
}

}  // namespace tessaly
