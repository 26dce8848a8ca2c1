// DialogUnits: converts the positions and sizes of a dialog template, given in dialog units,
// into pixels for the dialog's font, the way the template's platform does: a horizontal unit is
// a quarter of the font's average character width, a vertical unit an eighth of its height. The
// average width is that of the 52 Latin letters, rounded as the platform rounds it.
#pragma once

#include <QFont>
#include <QRect>

namespace tessaly {

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    // Units of explicit base values (tests).
    DialogUnits(int baseWidth, int baseHeight) : baseX_(baseWidth), baseY_(baseHeight) {}

    int x(int units) const;  // horizontal units to pixels, rounded to nearest
    int y(int units) const;  // vertical units to pixels
    QRect rect(int left, int top, int width, int height) const;

    int baseWidth() const { return baseX_; }
    int baseHeight() const { return baseY_; }

  private:
    int baseX_;
    int baseY_;
};

}  // namespace tessaly
