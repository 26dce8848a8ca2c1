// VideoWidget: the video renderer's window. It paints the latest picture of a VideoFrameStore
// scaled into its area with the picture's aspect ratio kept (black bars around), repaints when
// the store announces a new picture (a queued update, so the streaming thread never waits for
// the GUI), forwards keyboard and mouse input to a message drain, and moves between its owner and
// full screen.
//
// Its object name is "videoRendererWindow", to find it among the owner's children.
//
// Threads: GUI thread only. The widget shares the store with the renderer, so either may go
// first; it stops the store's notifications when it is destroyed.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "render/VideoFrameStore.h"

namespace tessaly {

class VideoWidget : public QWidget {
  public:
    explicit VideoWidget(std::shared_ptr<VideoFrameStore> store);
    ~VideoWidget() override;

    // Child of `owner`, keeping its geometry and visibility; null: a hidden top-level window.
    // While full screen the new owner takes effect when full screen ends.
    void setOwner(QWidget* owner);
    QWidget* owner() const { return owner_; }
    // The geometry inside the owner (remembered while full screen).
    void setPlacement(const QRect& rect);
    QRect placement() const;
    // The visibility asked for (while full screen it applies when full screen ends).
    void setWanted(bool visible);
    bool wanted() const { return wanted_; }
    void setFullScreen(bool on);
    bool fullScreen() const { return fullScreen_; }
    void setDrain(QObject* drain) { drain_ = drain; }
    QObject* drain() const { return drain_; }

    // Where the picture goes inside `area` for a picture aspect of x:y (centred, as large as fits).
    static QRect pictureRect(const QRect& area, uint32_t aspectX, uint32_t aspectY);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool forward(QEvent* event);
    void returnHome();

    std::shared_ptr<VideoFrameStore> store_;
    QPointer<QWidget> owner_;
    QPointer<QObject> drain_;
    QRect home_;  // geometry inside the owner
    bool wanted_ = false;
    bool fullScreen_ = false;
};

}  // namespace tessaly
