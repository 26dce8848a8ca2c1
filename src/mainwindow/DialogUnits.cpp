#include "mainwindow/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace tessaly {

namespace {

// a * b / c rounded to nearest, as the platform's MulDiv rounds.
int mulDiv(int a, int b, int c) {
    long long p = (long long)a * b;
    return int(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    baseY_ = metrics.height();
    if (baseX_ <= 0)
        baseX_ = 1;
    if (baseY_ <= 0)
        baseY_ = 1;
}

int DialogUnits::x(int units) const {
    return mulDiv(units, baseX_, 4);
}

int DialogUnits::y(int units) const {
    return mulDiv(units, baseY_, 8);
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    int l = x(left), t = y(top);
    return QRect(l, t, x(left + width) - l, y(top + height) - t);
}

}  // namespace tessaly
