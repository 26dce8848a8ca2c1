/*
 * Shows video frames in a borrowed widget by taking over its paint event. ShowFrame copies the
 * pixels into an image under the frame lock, draws the overlay text into that copy and queues a
 * placement for the agent on the widget's thread. There the widget is fitted inside its home
 * rectangle, and the repaint scales the image into it. While a placement is queued, newer frames
 * just replace the image, so they do not pile up. Destruction gives the widget its home rectangle
 * and its own painting back.
 */
#include "filters/QtPreviewWindow.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <new>

namespace tessaly {

// Lives on the widget's thread: paints the widget while attached and runs the queued
// fit-and-place. Deleting it drops a fit-and-place still queued.
class QtPreviewWindow::Agent : public QObject {
  public:
    explicit Agent(QtPreviewWindow* owner) : owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == owner_->widget_) {
            owner_->paint();
            // True ends the event here, so the widget's own painting does not run; paint() has to
            // draw the border as well for that reason.
            return true;
        }
        return false;
    }

  private:
    QtPreviewWindow* owner_;
};

namespace {

// The right and bottom edges are exclusive: left 10 and width 300 give 310, where QRect::right()
// would say 309.
Rect toRect(const QRect& r) {
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The frame a QFrame would draw around its contents.
void drawWidgetFrame(QPainter& painter, QFrame* frame) {
    if (frame->frameShape() == QFrame::NoFrame)
        return;
    QStyleOptionFrame option;
    option.initFrom(frame);
    option.rect = frame->frameRect();
    option.frameShape = QFrame::Shape(frame->frameShape());
    if (frame->frameShadow() == QFrame::Sunken)
        option.state |= QStyle::State_Sunken;
    else if (frame->frameShadow() == QFrame::Raised)
        option.state |= QStyle::State_Raised;
    option.lineWidth = frame->lineWidth();
    option.midLineWidth = frame->midLineWidth();
    frame->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, frame);
}

}  // namespace

void installQtPreviewWindows() {
    setPreviewWindowFactory(&QtPreviewWindow::create);
}

HRESULT QtPreviewWindow::create(PreviewWindowHandle window,
                                std::unique_ptr<PreviewWindow>* preview) {
    if (!window || !preview)
        return E_FAIL;
    QWidget* widget = window;
    // A top-level window has no parent to be placed in, and an event filter works only on an
    // object of its own thread.
    if (widget->isWindow() || widget->thread() != QThread::currentThread())
        return E_FAIL;
    try {
        *preview = std::make_unique<QtPreviewWindow>(widget);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

QtPreviewWindow::QtPreviewWindow(QWidget* widget)
    : widget_(widget), agent_(std::make_unique<Agent>(this)) {
    // Taken here already, so that the destructor has a rectangle to restore even if setLayout() is
    // never called.
    home_ = toRect(widget->geometry());
    widget->installEventFilter(agent_.get());
}

QtPreviewWindow::~QtPreviewWindow() {
    if (QWidget* w = widget_.data()) {
        // Hidden before the move, so the jump back to the home rectangle is not seen. The repaint
        // is requested after the filter is removed and so reaches the widget's own painting.
        if (layout_ & kPreviewShowWhenPlaced)
            w->hide();
        w->setGeometry(home_.left, home_.top, home_.width(), home_.height());
        w->removeEventFilter(agent_.get());
        w->update();
    }
    // Done first, while the other members still exist, because a queued placement refers to this
    // object.
    agent_.reset();
}

void QtPreviewWindow::setOverlayText(const std::string& text) {
    std::lock_guard lock(frameLock_);
    overlayText_ = text;
}

void QtPreviewWindow::setLayout(uint32_t layout) {
    layout_ = layout;
    if (QWidget* w = widget_.data()) {
        // This must come before the first placement; later the geometry is the fitted rectangle,
        // which would then become the home.
        home_ = toRect(w->geometry());
        w->update();
    }
}

void QtPreviewWindow::ShowFrame(const BitmapInfoHeader& header, const uint8_t* data) {
    if (!data || header.width <= 0 || header.height == 0)
        return;
    QImage::Format format;
    if (header.bitCount == 24)
        format = QImage::Format_BGR888;
    else if (header.bitCount == 32)
        format = QImage::Format_RGB32;  // B, G, R, unused: the 32-bit bitmap layout
    else
        return;
    int width = header.width;
    int height = header.height < 0 ? -header.height : header.height;
    bool bottomUp = header.height > 0;
    size_t stride = dibRowBytes(width, header.bitCount);
    // Pixel bytes without the row padding: 5 pixels at 24 bits are 15 bytes in a stride of 16.
    size_t rowBytes = size_t(width) * (header.bitCount / 8);
    {
        std::lock_guard lock(frameLock_);
        if (image_.width() != width || image_.height() != height || image_.format() != format)
            image_ = QImage(width, height, format);
        // When the image cannot be allocated the frame is dropped and no placement is requested.
        if (image_.isNull())
            return;
        for (int y = 0; y < height; ++y) {
            // The image is stored top row first, so for a bottom-up bitmap of height 576 row 0
            // comes from source row 575.
            const uint8_t* row = data + size_t(bottomUp ? height - 1 - y : y) * stride;
            std::memcpy(image_.scanLine(y), row, rowBytes);
        }
        decorate();
    }
    // Only the frame that turns the flag from false to true queues a call.
    if (!placementPending_.exchange(true)) {
        Agent* agent = agent_.get();
        QMetaObject::invokeMethod(
            agent, [this] { fitAndPlace(); }, Qt::QueuedConnection);
    }
}

// The caller holds the frame lock. The text goes onto freshly copied pixels, so its translucent
// box does not darken from frame to frame.
void QtPreviewWindow::decorate() {
    if (overlayText_.empty())
        return;
    // A tenth of the height: 576 rows give 57 pixels, and an image under 10 rows gets no text.
    int pixelSize = image_.height() / 10;
    if (pixelSize <= 0)
        return;
    if (pixelSize != fontPixelSize_) {
        font_ = QFont();
        font_.setFamilies({QStringLiteral("Arial")});
        font_.setStyleHint(QFont::SansSerif);
        font_.setBold(true);
        font_.setPixelSize(pixelSize);
        fontPixelSize_ = pixelSize;
    }
    QPainter painter(&image_);
    painter.setFont(font_);
    QRect frame(0, 0, image_.width(), image_.height());
    QString text = QString::fromUtf8(overlayText_.c_str());
    QRect bounds = painter.boundingRect(frame, Qt::AlignCenter, text);
    painter.fillRect(bounds, QColor(0, 0, 0, 0x80));
    painter.setPen(QColor(0xFF, 0xFF, 0xFF, 0x80));
    painter.drawText(frame, Qt::AlignCenter, text);
}

void QtPreviewWindow::fitAndPlace() {
    // Cleared before the image size is read: a frame arriving from here on queues another
    // placement, whereas clearing at the end could lose its request.
    placementPending_.store(false);
    QWidget* w = widget_.data();
    if (!w)
        return;
    int frameExtent = w->width() - w->contentsRect().width();
    int width = 0;
    int height = 0;
    {
        // Held just to read the size and released before the widget is shown or moved, because
        // paint() takes the same lock.
        std::lock_guard lock(frameLock_);
        if (!image_.isNull()) {
            width = image_.width();
            height = image_.height();
        }
    }
    // Fitted against the home rectangle, not the current one, so repeated placements do not build
    // on each other.
    Rect r = fitPreviewRect(home_, frameExtent, width, height, layout_);
    if (layout_ & kPreviewShowWhenPlaced)
        w->show();
    w->update();
    w->setGeometry(r.left, r.top, r.width(), r.height());
    ++placements_;
}

void QtPreviewWindow::paint() {
    QWidget* w = widget_.data();
    if (!w)
        return;
    QPainter painter(w);
    if (auto* frame = qobject_cast<QFrame*>(w))
        drawWidgetFrame(painter, frame);
    std::lock_guard lock(frameLock_);
    // Before the first frame only the border is drawn. Afterwards the image is stretched to the
    // contents rectangle, whose shape fitAndPlace() has matched to the frame.
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(w->contentsRect(), image_);
    }
}

int QtPreviewWindow::fontPixelSize() {
    std::lock_guard lock(frameLock_);
    return fontPixelSize_;
}

QImage QtPreviewWindow::frame() {
    std::lock_guard lock(frameLock_);
    // A deep copy, so the caller shares no pixels with the image ShowFrame goes on writing.
    return image_.copy();
}

}  // namespace tessaly
