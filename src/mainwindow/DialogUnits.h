// DialogUnits: the template measure of dialogs. A horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height, so a window laid out
// in these units grows with the font the desktop uses and keeps its proportions.
//
// A value type; GUI thread (it measures with QFontMetrics).
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tessaly {

class DialogUnits {
  public:
    // Measures `font`: the average character width is that of the 52 Latin letters, rounded as
    // (width / 26 + 1) / 2; the height is the font's line height.
    explicit DialogUnits(const QFont& font);
    // Explicit base units (tests).
    DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

    // Pixels of `units` horizontal / vertical dialog units, rounded to the nearest pixel
    // (halves away from zero).
    int x(int units) const;
    int y(int units) const;
    QPoint point(int x, int y) const { return {this->x(x), this->y(y)}; }
    QSize size(int w, int h) const { return {x(w), y(h)}; }
    // A template rectangle: position and size converted separately, as templates do.
    QRect rect(int x, int y, int w, int h) const { return {point(x, y), size(w, h)}; }

  private:
    int baseWidth_;
    int baseHeight_;
};

}  // namespace tessaly
