// IconButton: a push button whose face the program draws: the standard button frame (pushed while
// pressed), and the icon centred inside at its natural size, one pixel right and down while
// pressed, at 30 % opacity while disabled; a focus rectangle inset 2 pixels horizontally and 1
// vertically when it has the focus. Its own text is never drawn. Without an icon only the frame
// is drawn.
//
// GUI thread.
#pragma once

#include <QIcon>
#include <QPushButton>

namespace tessaly {

class IconButton : public QPushButton {
  public:
    // The icon is drawn at the button's iconSize(), in logical pixels.
    explicit IconButton(QWidget* parent = nullptr);

    // The opacity of the icon of a disabled button.
    static constexpr double kDisabledOpacity = 0.3;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessaly
