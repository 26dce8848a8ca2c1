// WindowLayout: how the main window's controls follow a resize. Measured once at initialisation
// from the list's place in the client area; afterwards every resize
//   - gives the list the client area less its measured margins, never less than its first size
//     (a smaller window clips it);
//   - moves the controls above the list's old bottom edge that stand at or right of its old right
//     edge by the change of that edge;
//   - moves every control at or below the list's old bottom edge by the change of the bottom
//     edge vertically and horizontally so that the lower block, whose width is measured as the
//     client width less twice the left margin, is centred (but never left of the left margin).
// So a window 200 pixels wider has a list 200 pixels wider and a lower block 100 pixels further
// right; a taller one has everything below the list moved down with its bottom edge.
//
// Thread: the GUI thread.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace tessaly {

class WindowLayout {
  public:
    // Measures the margins of `list` in `window`'s client area; `anchor` is the control whose
    // left edge the lower block's horizontal position is read from (label 1051).
    void measure(QWidget* window, QWidget* list, QWidget* anchor);
    bool measured() const { return measured_; }

    // Applies the rules above for the window's current client size.
    void apply(QWidget* window, QWidget* list, QWidget* anchor) const;

    QSize listMinimum() const { return listSize_; }

  private:
    bool measured_ = false;
    QSize listSize_;
    int leftMargin_ = 0;
    int rightMargin_ = 0;
    int spaceBelow_ = 0;
    int blockWidth_ = 0;
};

}  // namespace tessaly
