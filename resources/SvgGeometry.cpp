/*
 * Turns SVG attribute text into numbers, Qt paths and Qt transforms. A cursor over the text
 * underlies the number lists and the path data; the transform reader splits off each bracketed
 * argument list and reads it as a number list. The path reader switches on the current command
 * letter and makes coordinates absolute as it goes, with arcs converted to cubics on the way. No
 * state outlives a call, and results and failures go back through return values and out
 * parameters.
 */
#include "resources/SvgGeometry.h"

#include <cmath>
#include <optional>

namespace tessaly {

namespace {

// Numbers of an attribute list ("1 2,3-4.5.5e1"), as SVG's number grammar reads them.
class NumberScanner {
  public:
    // Keeps a view, not a copy, so the string passed in must outlive the scanner.
    explicit NumberScanner(QStringView text) : s_(text) {}

    void skipSeparators() {
        while (i_ < s_.size() && (s_[i_].isSpace() || s_[i_] == u','))
            ++i_;
    }
    bool atEnd() {
        skipSeparators();
        return i_ >= s_.size();
    }
    QChar peek() {
        skipSeparators();
        return i_ < s_.size() ? s_[i_] : QChar();
    }
    // Has no bounds check; call it only after atEnd() has returned false.
    void advance() { ++i_; }
    bool nextIsNumber() {
        QChar c = peek();
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }
    std::optional<double> number() {
        skipSeparators();
        qsizetype start = i_;
        if (i_ < s_.size() && (s_[i_] == u'-' || s_[i_] == u'+'))
            ++i_;
        bool digits = false, dot = false;
        while (i_ < s_.size()) {
            QChar c = s_[i_];
            if (c.isDigit()) {
                digits = true;
            } else if (c == u'.' && !dot) {
                dot = true;
            } else {
                break;
            }
            ++i_;
        }
        // An exponent counts only when a digit follows the e and its optional sign. For "2em" the
        // position returns to the e and the result is 2.
        if (digits && i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
            qsizetype save = i_++;
            if (i_ < s_.size() && (s_[i_] == u'-' || s_[i_] == u'+'))
                ++i_;
            if (i_ < s_.size() && s_[i_].isDigit()) {
                while (i_ < s_.size() && s_[i_].isDigit())
                    ++i_;
            } else {
                i_ = save;
            }
        }
        if (!digits) {
            i_ = start;
            return std::nullopt;
        }
        bool ok = false;
        double v = s_.mid(start, i_ - start).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return v;
    }
    // An arc flag: a single "0" or "1", which may be written without a separator.
    std::optional<bool> flag() {
        // number() would swallow neighbouring flags: in "a5 5 0 0110 0" it would read 0110 at
        // once, while two flag() calls take 0 and 1 and leave 10 for x.
        skipSeparators();
        if (i_ < s_.size() && (s_[i_] == u'0' || s_[i_] == u'1'))
            return s_[i_++] == u'1';
        return std::nullopt;
    }

  private:
    QStringView s_;
    qsizetype i_ = 0;
};

// Appends an elliptical arc from `from` to `to` as cubic curves (endpoint to centre
// parameterisation, quarter-turn segments at most).
void appendArc(QPainterPath& path, QPointF from, double rx, double ry, double angleDeg,
               bool largeArc, bool sweep, QPointF to) {
    if (from == to)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Without both radii there is no ellipse to follow, and the steps below divide by each of
    // them.
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = angleDeg * M_PI / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes so that the centre can be found without
    // the rotation.
    const double dx2 = (from.x() - to.x()) / 2, dy2 = (from.y() - to.y()) / 2;
    const double x1p = cosPhi * dx2 + sinPhi * dy2;
    const double y1p = -sinPhi * dx2 + cosPhi * dy2;
    // Above 1 the radii are too small to span the ends, and both grow by the same factor until
    // they just do. From (0,0) to (10,0) with radii 3, lambda is 25/9, the radii become 5 and the
    // centre falls on the midpoint.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // Rounding can push num just below zero when the radii barely reach, hence the clamp before
    // the root.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // In general two such ellipses pass through both ends; the sign of the root picks the centre.
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dtheta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // atan2 gives an angle of at most half a turn; a full turn is taken off or added so that its
    // sign agrees with the sweep flag. With sweep off, +90 degrees becomes -270.
    if (!sweep && dtheta > 0)
        dtheta -= 2 * M_PI;
    if (sweep && dtheta < 0)
        dtheta += 2 * M_PI;
    // The small subtraction keeps rounding noise from splitting an exact quarter turn in two. A
    // turn of -270 degrees gives 3 segments.
    const int segments = std::max(1, int(std::ceil(std::fabs(dtheta) / (M_PI / 2) - 1e-9)));
    const double delta = dtheta / segments;
    // Length of the control arms relative to the derivative, about 0.5523 for a quarter turn. It
    // takes the sign of delta, so the arms follow the direction of travel.
    const double t = 4.0 / 3.0 * std::tan(delta / 4);
    auto point = [&](double a) {
        return QPointF(cx + rx * std::cos(a) * cosPhi - ry * std::sin(a) * sinPhi,
                       cy + rx * std::cos(a) * sinPhi + ry * std::sin(a) * cosPhi);
    };
    auto derivative = [&](double a) {
        return QPointF(-rx * std::sin(a) * cosPhi - ry * std::cos(a) * sinPhi,
                       -rx * std::sin(a) * sinPhi + ry * std::cos(a) * cosPhi);
    };
    for (int i = 0; i < segments; ++i) {
        const double a1 = theta1 + i * delta, a2 = a1 + delta;
        // The last piece ends on the given point itself, so rounding leaves no gap before the next
        // command.
        const QPointF e2 = i + 1 == segments ? to : point(a2);
        path.cubicTo(point(a1) + t * derivative(a1), point(a2) - t * derivative(a2), e2);
    }
}

}  // namespace

// A unit ends the list after its number: "16px" gives just 16.
std::vector<double> svgNumbers(const QString& text) {
    std::vector<double> out;
    NumberScanner scan(text);
    while (!scan.atEnd()) {
        auto v = scan.number();
        if (!v)
            break;
        out.push_back(*v);
    }
    return out;
}

// Each round takes a command letter, or reuses the last one when a number comes first, and reads
// one set of arguments. They are all read before the path is touched, so a failing command adds no
// partial segment.
bool parseSvgPathData(const QString& d, QPainterPath& path) {
    NumberScanner scan(d);
    QPointF current, subpathStart, lastControl;
    QChar previous;
    QChar command;
    while (!scan.atEnd()) {
        if (!scan.nextIsNumber()) {
            command = scan.peek();
            scan.advance();
        } else if (command.isNull()) {
            return false;
        }
        const bool rel = command.isLower();
        // Fixed before the arguments are read: all points of a relative curve count from where the
        // curve starts, not from each other.
        const QPointF base = rel ? current : QPointF();
        auto pt = [&](QPointF& out) {
            auto x = scan.number();
            auto y = scan.number();
            if (!x || !y)
                return false;
            out = base + QPointF(*x, *y);
            return true;
        };
        switch (command.toUpper().unicode()) {
            case 'M': {
                QPointF p;
                if (!pt(p))
                    return false;
                path.moveTo(p);
                current = subpathStart = p;
                // Further pairs after a moveto are implicit linetos.
                command = rel ? u'l' : u'L';
                break;
            }
            case 'L': {
                QPointF p;
                if (!pt(p))
                    return false;
                path.lineTo(p);
                current = p;
                break;
            }
            case 'H': {
                auto x = scan.number();
                if (!x)
                    return false;
                current.setX(rel ? current.x() + *x : *x);
                path.lineTo(current);
                break;
            }
            case 'V': {
                auto y = scan.number();
                if (!y)
                    return false;
                current.setY(rel ? current.y() + *y : *y);
                path.lineTo(current);
                break;
            }
            case 'C': {
                QPointF c1, c2, p;
                if (!pt(c1) || !pt(c2) || !pt(p))
                    return false;
                path.cubicTo(c1, c2, p);
                lastControl = c2;
                current = p;
                break;
            }
            case 'S': {
                QPointF c2, p;
                if (!pt(c2) || !pt(p))
                    return false;
                QChar prev = previous.toUpper();
                // Mirrors the last control point about the current point: a control at (8,4) and
                // an end at (10,0) give (12,-4). After any command but C or S, lastControl does
                // not apply and the current point stands in.
                QPointF c1 = (prev == u'C' || prev == u'S') ? 2 * current - lastControl : current;
                path.cubicTo(c1, c2, p);
                lastControl = c2;
                current = p;
                break;
            }
            case 'Q': {
                QPointF c, p;
                if (!pt(c) || !pt(p))
                    return false;
                path.quadTo(c, p);
                lastControl = c;
                current = p;
                break;
            }
            case 'T': {
                QPointF p;
                if (!pt(p))
                    return false;
                QChar prev = previous.toUpper();
                QPointF c = (prev == u'Q' || prev == u'T') ? 2 * current - lastControl : current;
                path.quadTo(c, p);
                // Kept although it may be computed, because a following T mirrors it in turn.
                lastControl = c;
                current = p;
                break;
            }
            case 'A': {
                auto rx = scan.number();
                auto ry = scan.number();
                auto rot = scan.number();
                auto large = scan.flag();
                auto sweep = scan.flag();
                QPointF p;
                if (!rx || !ry || !rot || !large || !sweep || !pt(p))
                    return false;
                appendArc(path, current, *rx, *ry, *rot, *large, *sweep, p);
                current = p;
                break;
            }
            case 'Z':
                path.closeSubpath();
                // Relative commands after a close count from the start of the subpath.
                current = subpathStart;
                break;
            default:
                return false;
        }
        previous = command;
    }
    return true;
}

// Takes one function at a time, choosing by name and argument count. One it cannot use clears `ok`
// and counts as identity while reading goes on; a missing bracket ends the list. The result holds
// whatever was usable.
QTransform parseSvgTransform(const QString& text, bool* ok) {
    QTransform total;
    *ok = true;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i].isSpace() || text[i] == u','))
            ++i;
        if (i >= text.size())
            break;
        qsizetype open = text.indexOf(u'(', i);
        qsizetype close = text.indexOf(u')', open);
        if (open < 0 || close < 0) {
            *ok = false;
            break;
        }
        const QString name = text.mid(i, open - i).trimmed();
        const std::vector<double> a = svgNumbers(text.mid(open + 1, close - open - 1));
        QTransform t;
        if (name == QLatin1String("matrix") && a.size() == 6) {
            t = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else if (name == QLatin1String("translate") && !a.empty()) {
            t.translate(a[0], a.size() > 1 ? a[1] : 0);
        } else if (name == QLatin1String("scale") && !a.empty()) {
            t.scale(a[0], a.size() > 1 ? a[1] : a[0]);
        } else if (name == QLatin1String("rotate") && a.size() == 1) {
            t.rotate(a[0]);
        } else if (name == QLatin1String("rotate") && a.size() == 3) {
            // QTransform applies the last call first: the centre moves to the origin, the turn
            // follows, then the centre moves back. So rotate(90 10 0) leaves (10,0) in place.
            t.translate(a[1], a[2]);
            t.rotate(a[0]);
            t.translate(-a[1], -a[2]);
        } else if (name == QLatin1String("skewX") && a.size() == 1) {
            t.shear(std::tan(a[0] * M_PI / 180), 0);
        } else if (name == QLatin1String("skewY") && a.size() == 1) {
            t.shear(0, std::tan(a[0] * M_PI / 180));
        } else {
            *ok = false;
        }
        // The rightmost function applies first.
        total = t * total;
        i = close + 1;
    }
    return total;
}

}  // namespace tessaly
