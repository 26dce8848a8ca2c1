#include "mainwindow/DialogUnits.h"

#include <QFontMetrics>

#include <cstdlib>

namespace tessaly {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long q = (std::llabs(p) + c / 2) / c;
    return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseWidth_ = (letters / 26 + 1) / 2;
    baseHeight_ = fm.height();
}

int DialogUnits::x(int units) const {
    return mulDiv(units, baseWidth_, 4);
}
int DialogUnits::y(int units) const {
    return mulDiv(units, baseHeight_, 8);
}

}  // namespace tessaly
