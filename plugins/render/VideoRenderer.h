// VideoRenderer: the "Video Renderer" component. It takes uncompressed RGB24 and RGB32 pictures
// (VIDEOINFOHEADER or VIDEOINFOHEADER2, bottom-up or top-down), presents each at its time against
// the graph clock (the kit renderer's scheduling; at once without a clock) and paints it into a
// Qt widget scaled with its picture aspect kept.
//
// - Paused: the picture that completes the pause is shown at once (OnReceiveFirstSample), so a
//   seek while paused, or a stop-when-ready after a seek while stopped, shows the new position;
//   pictures that end before the segment start (the decoder's run-up from the key frame before a
//   seek target) are dropped, so the picture shown is the one at the target. The last picture
//   stays in the window while paused and stopped. A seek to the end of the stream, where every
//   picture is run-up, shows the last of them (the last picture of the file), not the one that
//   was on show before the seek.
// - The window (VideoWidget) is created on the GUI thread when the player first calls
//   IVideoWindow, or when the graph pauses or runs on the GUI thread (then it is also shown,
//   unless put_Visible chose otherwise). Without a QApplication there is no window and the
//   renderer only keeps time.
// - IBasicVideo answers the connected picture's facts; a type change on a sample that changes the
//   size sends EC_VIDEO_SIZE_CHANGED (width in the low 16 bits, height in the high).
//
// Threads: see RendererInterfaces.h (IVideoWindow on the GUI thread). Pictures are copied on the
// streaming thread into the VideoFrameStore; painting happens on the GUI thread through a queued
// update. The last reference should be dropped on the GUI thread once a window exists (the
// window is deleted with the renderer; from another thread its deletion is posted).
#pragma once

#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mediakit/BaseRenderer.h"
#include "mediakit/RendererInterfaces.h"
#include "render/VideoFrameStore.h"

class QWidget;

namespace tessaly {

class VideoWidget;

class VideoRenderer : public BaseRenderer,
                      public IVideoWindow,
                      public IBasicVideo,
                      public ICurrentPicture {
  public:
    static RefPtr<IBaseFilter> create();

    // IVideoWindow (GUI thread)
    HRESULT put_Owner(void* owner) override;
    HRESULT get_Owner(void** owner) override;
    HRESULT SetWindowPosition(int left, int top, int width, int height) override;
    HRESULT GetWindowPosition(int* left, int* top, int* width, int* height) override;
    HRESULT put_Visible(WindowVisibility visibility) override;
    HRESULT get_Visible(WindowVisibility* visibility) override;
    HRESULT put_FullScreenMode(FullScreenMode mode) override;
    HRESULT get_FullScreenMode(FullScreenMode* mode) override;
    HRESULT put_MessageDrain(void* drain) override;
    HRESULT get_MessageDrain(void** drain) override;

    // IBasicVideo
    HRESULT GetVideoSize(long* width, long* height) override;
    HRESULT GetPreferredAspectRatio(long* x, long* y) override;
    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT GetAverageTimePerFrame(ReferenceTime* duration) override;

    // ICurrentPicture
    HRESULT GetCurrentPictureTime(ReferenceTime* start, ReferenceTime* stop) override;

    // IPresentationStats: the kit's render figures with the window's paint figures.
    HRESULT GetPresentationStats(PresentationStats* stats) override;
    HRESULT ResetPresentationStats() override;

    // Filter states: a pause or run on the GUI thread shows the window (see above).
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;

    // BaseRenderer
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT BreakConnect() override;
    HRESULT DoRenderSample(MediaSample* sample) override;
    void OnReceiveFirstSample(MediaSample* sample) override;
    bool wantsSample(MediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT Stop() override;

    // The window, or null before it exists (GUI thread; tests grab it).
    QWidget* window() const;
    // The store the window paints from.
    VideoFrameStore& frames() { return *frames_; }

  protected:
    VideoRenderer();
    ~VideoRenderer() override;

  private:
    // The window, created when missing; null without a QApplication or off its thread.
    VideoWidget* ensureWindow();
    // Runs `work` on the window: RPC_E_WRONG_THREAD off the GUI thread, else S_OK.
    template <class Work>
    HRESULT withWindow(Work work);
    void autoShow();
    HRESULT present(MediaSample* sample, const PictureTiming* timing = nullptr);
    // The picture just stored is on show, with this media time (picture lock held).
    void markShown(ReferenceTime start, ReferenceTime stop);
    std::optional<VideoPictureFormat> format() const;
    // Runs `work` on the connected picture's layout: VFW_E_NOT_CONNECTED without one.
    template <class Work>
    HRESULT withFormat(Work work) const;

    // The last run-up picture of the segment (streaming thread), shown at the end of the stream
    // when no picture of the segment was; its buffer is reused from seek to seek.
    void holdRunUp(MediaSample* sample);
    void forgetRunUp();

    std::shared_ptr<VideoFrameStore> frames_;
    std::mutex pictureMutex_;  // guards what follows
    std::vector<uint8_t> runUp_;
    bool runUpHeld_ = false;
    ReferenceTime runUpStart_ = 0;
    ReferenceTime runUpStop_ = 0;
    bool shownInSegment_ = false;
    bool shown_ = false;  // a picture is on show, from shownStart_ to shownStop_
    ReferenceTime shownStart_ = 0;
    ReferenceTime shownStop_ = 0;
    QPointer<VideoWidget> window_;  // GUI thread only
    bool autoShow_ = true;          // no put_Visible yet (GUI thread only)
    mutable std::mutex formatMutex_;
    std::optional<VideoPictureFormat> format_;
};

}  // namespace tessaly
