// Dialog units: window templates give positions and sizes in units of the dialog font, a quarter
// of its average character width horizontally and an eighth of its height vertically. This
// converts them to pixels for a Qt font, so that a window laid out in dialog units keeps its
// proportions with whatever font the desktop uses.
//
// GUI thread (font metrics).
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tessaly {

class DialogUnits {
  public:
    // Base units of `font`: the average width of the 52 Latin letters (rounded) and the line
    // height, in pixels.
    explicit DialogUnits(const QFont& font);
    // Base units given directly (tests).
    DialogUnits(int baseWidth, int baseHeight);

    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

    int x(int units) const;
    int y(int units) const;
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;

  private:
    int baseWidth_;
    int baseHeight_;
};

}  // namespace tessaly
