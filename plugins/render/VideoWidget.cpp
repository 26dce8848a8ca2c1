/*
 * Draws the newest stored picture between black bars and passes key and mouse input on to another
 * object. A store notification posts an update; paintEvent() then holds the picture for reading,
 * draws straight from its pixels and releases it. The setters record owner, geometry and
 * visibility in owner_, home_ and wanted_ and leave the real window alone during full screen;
 * returnHome() applies all three together. Input goes from event() to forward(), and on to QWidget
 * when no drain is set.
 */
#include "render/VideoWidget.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>

namespace tessaly {

VideoWidget::VideoWidget(std::shared_ptr<VideoFrameStore> store) : store_(std::move(store)) {
    // Qt no longer clears the background before a paint, so paintEvent() has to cover every pixel
    // itself, bars included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(QStringLiteral("Video Renderer"));
    setObjectName(QStringLiteral("videoRendererWindow"));
    home_ = QRect(0, 0, 320, 240);
    store_->setFrameListener([this] {
        // Runs on the streaming thread under the store's lock: post, never paint. The widget
        // withdraws the listener before it dies, and a posted call dies with the widget.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
}

VideoWidget::~VideoWidget() {
    // The listener captures this, so it must be withdrawn while the widget still exists; the
    // shared store can outlive it.
    store_->setFrameListener({});
}

void VideoWidget::setOwner(QWidget* owner) {
    owner_ = owner;
    if (!owner)
        wanted_ = false;  // detached windows are hidden until asked for again
    if (!fullScreen_)
        returnHome();
}

void VideoWidget::setPlacement(const QRect& rect) {
    home_ = rect;
    if (!fullScreen_)
        setGeometry(rect);
}

QRect VideoWidget::placement() const {
    return home_;
}

void VideoWidget::setWanted(bool visible) {
    wanted_ = visible;
    if (!fullScreen_)
        setVisible(visible);
}

void VideoWidget::setFullScreen(bool on) {
    if (on == fullScreen_)
        return;
    fullScreen_ = on;
    if (on) {
        // The screen the owner is on; without an owner, the one the window is on.
        QScreen* screen = owner_ ? owner_->screen() : this->screen();
        // Only a top-level window can go full screen, so the widget leaves its owner here; owner_
        // keeps the link for the way back.
        setParent(nullptr);
        // Placed on that screen first: a window manager takes it full screen where it is, and
        // without one (a bare X server) the geometry is all there is.
        if (screen)
            setGeometry(screen->geometry());
        showFullScreen();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    } else {
        setWindowState(Qt::WindowNoState);
        returnHome();
    }
}

void VideoWidget::returnHome() {
    // A new parent hides the widget and resets its window flags: a child of the owner, or a
    // top-level window without one.
    setParent(owner_.data());
    setGeometry(home_);
    setVisible(wanted_);
}

// Tries the full width first and falls back to the full height when that is too tall. For 16:9 in
// 320x240 the height is 180 and the top 30; in 320x100 the 180 does not fit, so the height becomes
// 100, the width 178 and the left edge 71. The early return also keeps a zero aspect out of the
// division.
QRect VideoWidget::pictureRect(const QRect& area, uint32_t aspectX, uint32_t aspectY) {
    if (area.isEmpty() || aspectX == 0 || aspectY == 0)
        return area;
    const double ratio = double(aspectX) / double(aspectY);
    int width = area.width();
    int height = int(std::lround(width / ratio));
    if (height > area.height()) {
        height = area.height();
        width = int(std::lround(height * ratio));
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    return QRect(area.left() + (area.width() - width) / 2,
                 area.top() + (area.height() - height) / 2, width, height);
}

void VideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    VideoFrameStore::Picture picture;
    if (!store_->beginRead(&picture)) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const QRect target = pictureRect(area, picture.aspectX, picture.aspectY);
    // The bars around the picture.
    painter.fillRect(QRect(area.left(), area.top(), area.width(), target.top() - area.top()),
                     Qt::black);
    // QRect::bottom() is top + height - 1, hence the + 1: a target at 30 with height 180 ends at
    // 209, and this bar starts at 210.
    painter.fillRect(
        QRect(area.left(), target.bottom() + 1, area.width(), area.bottom() - target.bottom()),
        Qt::black);
    painter.fillRect(QRect(area.left(), target.top(), target.left() - area.left(), target.height()),
                     Qt::black);
    painter.fillRect(
        QRect(target.right() + 1, target.top(), area.right() - target.right(), target.height()),
        Qt::black);
    // QImage wraps these pixels without copying them, so drawing must finish before endRead().
    const QImage image(reinterpret_cast<const uchar*>(picture.pixels), picture.width,
                       picture.height, qsizetype(picture.width) * 4, QImage::Format_RGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    store_->endRead();
}

bool VideoWidget::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (forward(event))
                return true;
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

// Returns true once a drain was sent the event, whether or not it accepted it, so QWidget does not
// handle forwarded input as well.
bool VideoWidget::forward(QEvent* event) {
    QObject* drain = drain_.data();
    if (!drain)
        return false;
    QWidget* drainWidget = drain->isWidgetType() ? static_cast<QWidget*>(drain) : nullptr;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            std::unique_ptr<QEvent> copy(event->clone());
            QCoreApplication::sendEvent(drain, copy.get());
            return true;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(event);
            QPointF global = w->globalPosition();
            // Positions are local to the receiver, so they are recomputed from the global point; a
            // drain that is no widget gets this window's coordinates.
            QPointF local = drainWidget ? drainWidget->mapFromGlobal(global) : w->position();
            QWheelEvent copy(local, global, w->pixelDelta(), w->angleDelta(), w->buttons(),
                             w->modifiers(), w->phase(), w->inverted(), w->source(),
                             w->pointingDevice());
            QCoreApplication::sendEvent(drain, &copy);
            return true;
        }
        default: {
            // This cast relies on event() passing only key, wheel and mouse button events; another
            // kind added there needs its own case.
            auto* m = static_cast<QMouseEvent*>(event);
            QPointF global = m->globalPosition();
            QPointF local = drainWidget ? drainWidget->mapFromGlobal(global) : m->position();
            QMouseEvent copy(m->type(), local, global, m->button(), m->buttons(), m->modifiers(),
                             m->pointingDevice());
            QCoreApplication::sendEvent(drain, &copy);
            return true;
        }
    }
}

}  // namespace tessaly
