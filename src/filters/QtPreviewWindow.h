// QtPreviewWindow: the live preview in a Qt widget, the GUI's implementation of PreviewWindow
// (library tessaly_preview; the filters themselves never see Qt Widgets).
//
// The GUI installs it once at start-up, then passes its preview widget (a child widget, usually
// the label that shows the preview placeholder) to the filters:
//
//   installQtPreviewWindows();
//   control->SetPreviewWindow(ui->previewLabel, kPreviewLayoutCentred);
//
// While attached the preview takes the widget over: it paints the widget itself (the last frame
// stretched over the widget's contents, inside the widget's own frame), and each frame shrinks
// the widget to the frame's shape inside its home rectangle (the widget's geometry when the
// layout was set), aligned as the layout says. Detaching restores the home rectangle and gives
// the painting back to the widget.
//
// Threads: creation, setLayout, setOverlayText and destruction on the widget's thread (the GUI
// thread); ShowFrame on any thread: it copies the frame into an image reused while the size stays
// the same, draws the overlay text with a bold font of a tenth of the frame height (rebuilt only
// when that changes) and queues at most one fit-and-place call to the widget's thread, never
// waiting for it. The frame lock guards the image and the font between the two threads.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "filters/PreviewWindow.h"

class QWidget;
class QObject;

namespace tessaly {

// Makes every filter's preview a QtPreviewWindow. GUI thread, before the first attach.
void installQtPreviewWindows();

class QtPreviewWindow : public PreviewWindow {
  public:
    // The factory: E_FAIL unless `window` is a child widget living on the calling thread.
    static HRESULT create(PreviewWindowHandle window, std::unique_ptr<PreviewWindow>* preview);

    explicit QtPreviewWindow(QWidget* widget);
    ~QtPreviewWindow() override;

    void setOverlayText(const std::string& text) override;
    void setLayout(uint32_t layout) override;
    void ShowFrame(const BitmapInfoHeader& header, const uint8_t* data) override;

    // Observations for tests.
    int fontPixelSize();
    int placements() const { return placements_.load(); }
    Rect home() const { return home_; }
    QImage frame();

  private:
    class Agent;
    friend class Agent;
    void fitAndPlace();
    void paint();
    void decorate();

    QPointer<QWidget> widget_;
    std::unique_ptr<Agent> agent_;
    uint32_t layout_ = 0;
    Rect home_;
    std::atomic<bool> placementPending_{false};
    std::atomic<int> placements_{0};

    std::mutex frameLock_;  // guards what follows
    QImage image_;
    std::string overlayText_;
    QFont font_;
    int fontPixelSize_ = -1;
};

}  // namespace tessaly
