// IconButton: a push button that shows only an icon, drawn by itself. Every tool button of the
// main window and of the player is one.
//
// Drawing: the icon (or, failing that, the bitmap given with setBitmap) at its natural size
// (iconSize() for an icon), centred in the button with integer halves and shifted one pixel right
// and down while pressed; the face is a standard push-button frame (pushed when pressed, inactive
// when disabled), or a plain fill of the button colour for a flat button, and the picture is
// clipped to the inside of the frame; a disabled button shows the picture at 30 % opacity; with
// the focus, a focus rectangle 2 pixels in from the face's sides and 1 from its top and bottom.
// The button's text is never drawn: it names the button for accessibility only.
//
// Ownership and threads: a QWidget, owned by its parent; GUI thread only.
#pragma once

#include <QPixmap>
#include <QPushButton>

namespace tessaly {

class IconButton : public QPushButton {
    Q_OBJECT
  public:
    explicit IconButton(QWidget* parent = nullptr);
    // A button with our own icon of resource `iconId` (resources/ResourceIcons.h) at `iconSize`.
    IconButton(int iconId, QSize iconSize, QWidget* parent = nullptr);

    // Our own icon of resource `iconId`; the icon size stays. (The owner swaps icons this way,
    // e.g. Start and Pause.)
    void setResourceIcon(int iconId);

    // The picture used when the button has no icon.
    void setBitmap(const QPixmap& bitmap);
    const QPixmap& bitmap() const { return bitmap_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Opacity of the picture on a disabled button.
    static constexpr qreal kDisabledOpacity = 0.3;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap bitmap_;
};

}  // namespace tessaly
