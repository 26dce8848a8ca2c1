/*
 * Turns a left press on the groove beside the thumb into a jump followed by an ordinary drag, and
 * leaves other presses to QSlider. The current style supplies the geometry, seekBarValueAt the new
 * value, and a substitute press on the moved thumb starts the base class's own drag.
 */
#include "player/SeekBar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include "player/PlayerMath.h"

namespace tessaly {

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
}

void SeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int x = qRound(event->position().x());
    if (handle.contains(event->position().toPoint()) || x < groove.left() || x > groove.right()) {
        QSlider::mousePressEvent(event);
        return;
    }
    setSliderPosition(
        seekBarValueAt(x, groove.left(), groove.width(), handle.width(), minimum(), maximum()));
    // Continue as a press on the thumb where it now is: the slider then tracks the drag with the
    // thumb centred under the cursor.
    initStyleOption(&option);
    // Measured again because the thumb has moved; with the old rectangle the substitute press
    // could miss it.
    handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QPointF onThumb(handle.center().x(), event->position().y());
    QMouseEvent press(event->type(), onThumb, mapToGlobal(onThumb), event->button(),
                      event->buttons(), event->modifiers(), event->pointingDevice());
    QSlider::mousePressEvent(&press);
    // The base class judged the substitute, so its verdict is copied to the real event.
    event->setAccepted(press.isAccepted());
}

}  // namespace tessaly
