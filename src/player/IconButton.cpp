/*
 * Paints a push button in layers: the style's bevel, then the icon, then the focus rectangle.
 * Text, icon and focus are stripped from the style option first, so the style cannot draw its own
 * versions of them.
 */
#include "player/IconButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace tessaly {

IconButton::IconButton(QWidget* parent) : QPushButton(parent) {
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then click
    // them.
    setAutoDefault(false);
    setDefault(false);
}

void IconButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    const bool pressed = isDown() || isChecked();
    if (pressed)
        option.state |= QStyle::State_Sunken;
    // The frame without the style's own focus mark: the focus rectangle is ours.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect face = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The matching restore() drops the clip and the opacity, so that neither affects the focus
    // rectangle.
    painter.save();
    painter.setClipRect(face);
    if (!icon().isNull()) {
        // The normal image, faded by the painter: the style's own disabled image would be grey.
        const QPixmap image = icon().pixmap(iconSize(), devicePixelRatioF(), QIcon::Normal);
        // At a pixel ratio of 2, a 32-pixel image counts as 16 logical pixels; in a button 20 wide
        // it starts at 2, or at 3 while pressed.
        const QSize logical = image.deviceIndependentSize().toSize();
        QPoint at((width() - logical.width()) / 2, (height() - logical.height()) / 2);
        if (pressed)
            at += QPoint(1, 1);
        if (!isEnabled())
            painter.setOpacity(kDisabledOpacity);
        painter.drawPixmap(at, image);
    }
    painter.restore();

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = face.adjusted(2, 1, -2, -1);
        focus.backgroundColor = palette().color(QPalette::Button);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tessaly
