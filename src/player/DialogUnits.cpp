#include "player/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>

namespace tessaly {

namespace {

// Rounded quotient of a * b / c for the small non-negative and negative values of layouts.
int mulDiv(int a, int b, int c) {
    const long long product = (long long)a * b;
    return int(product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseWidth_ = std::max(1, (letters / 26 + 1) / 2);
    baseHeight_ = std::max(1, metrics.height());
}

DialogUnits::DialogUnits(int baseWidth, int baseHeight)
    : baseWidth_(std::max(1, baseWidth)), baseHeight_(std::max(1, baseHeight)) {}

int DialogUnits::x(int units) const {
    return mulDiv(units, baseWidth_, 4);
}

int DialogUnits::y(int units) const {
    return mulDiv(units, baseHeight_, 8);
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    // Edges are converted, not sizes, so that neighbours laid out edge to edge stay so.
    const int l = x(left), t = y(top);
    return QRect(l, t, x(left + width) - l, y(top + height) - t);
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

}  // namespace tessaly
