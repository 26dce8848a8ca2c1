/*
 * Paints a push button by hand, borrowing from the style only the frame, its inner rectangle and
 * the focus rectangle. An icon takes precedence over the bitmap both in the size hint and in
 * painting, so layout and drawing agree on the picture's size. Text is removed from the style
 * option in both places, so the accessible label neither widens the button nor shows.
 */
#include "mainwindow/IconButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "resources/ResourceIcons.h"

namespace tessaly {

IconButton::IconButton(QWidget* parent) : QPushButton(parent) {}

IconButton::IconButton(int iconId, QSize iconSize, QWidget* parent) : QPushButton(parent) {
    setIconSize(iconSize);
    setResourceIcon(iconId);
}

void IconButton::setResourceIcon(int iconId) {
    setIcon(resourceIcon(iconId));
}

void IconButton::setBitmap(const QPixmap& bitmap) {
    bitmap_ = bitmap;
    update();
}

QSize IconButton::sizeHint() const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    // Sizes are in logical pixels: a 64x64 bitmap with a device pixel ratio of 2 counts as 32x32.
    // The extra 4 leave two pixels on each side.
    QSize picture = icon().isNull() ? bitmap_.deviceIndependentSize().toSize() : iconSize();
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, picture + QSize(4, 4), this);
}

QSize IconButton::minimumSizeHint() const {
    return sizeHint();
}

void IconButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    // The focus rectangle is ours (below), not the style's.
    opt.state &= ~QStyle::State_HasFocus;

    const bool pressed = isDown() || isChecked();
    const bool enabled = isEnabled();
    QRect face = rect();

    // The picture, centred in the whole button with integer halves, shifted while pressed.
    QPixmap picture;
    QSize pictureSize;
    if (!icon().isNull()) {
        pictureSize = iconSize();
        // The Normal pixmap is requested even when disabled, because the opacity below does the
        // dimming; a Disabled pixmap would be greyed twice.
        picture = icon().pixmap(pictureSize, devicePixelRatioF(), QIcon::Normal, QIcon::Off);
    } else if (!bitmap_.isNull()) {
        picture = bitmap_;
        pictureSize = bitmap_.deviceIndependentSize().toSize();
    }
    QPoint at((face.width() - pictureSize.width()) / 2, (face.height() - pictureSize.height()) / 2);
    if (pressed)
        at += QPoint(1, 1);

    if (isFlat()) {
        painter.fillRect(face, palette().brush(QPalette::Button));
    } else {
        if (pressed)
            opt.state |= QStyle::State_Sunken;
        painter.drawControl(QStyle::CE_PushButtonBevel, opt);
        // From here face is the inside of the frame, for clipping and focus only; the picture's
        // position was already taken from the full button.
        face = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    }
    painter.setClipRect(face);

    if (!picture.isNull()) {
        // Save and restore keep the reduced opacity from reaching the focus rectangle.
        painter.save();
        if (!enabled)
            painter.setOpacity(kDisabledOpacity);
        painter.drawPixmap(QRect(at, pictureSize), picture);
        painter.restore();
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = face.adjusted(2, 1, -2, -1);
        focus.backgroundColor = palette().color(QPalette::Button);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tessaly
