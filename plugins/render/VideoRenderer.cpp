/*
 * Shows a stream's pictures in a Qt window: an accepted type fixes the layout, samples are copied
 * into a frame store, and the window is built on that same store. Pictures that end by the segment
 * start are held back, and the last of them is shown at the end of the stream if the segment
 * showed nothing else. formatMutex_ guards the format; pictureMutex_ guards the held picture and
 * the times of the shown one. Window calls work only on the GUI thread, where the widget is made
 * when first needed.
 */
#include "render/VideoRenderer.h"

#include <QApplication>
#include <QThread>

#include "mediakit/EventCodes.h"
#include "mediakit/MediaSample.h"
#include "render/VideoWidget.h"

namespace tessaly {

namespace {

// Widgets exist only in a QApplication and only on its thread.
bool onGuiThread() {
    // The cast gives null when there is no application object or only a non-widget one, and both
    // count as not being on the GUI thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

RefPtr<IBaseFilter> VideoRenderer::create() {
    return RefPtr<IBaseFilter>::adopt(new VideoRenderer());
}

VideoRenderer::VideoRenderer()
    : BaseRenderer(CLSID_VideoRenderer), frames_(std::make_shared<VideoFrameStore>()) {}

VideoRenderer::~VideoRenderer() {
    // A widget may be destroyed directly only on its own thread; from elsewhere deleteLater()
    // leaves the deletion to that thread's event loop.
    if (onGuiThread())
        delete window_.data();
    else if (window_)
        window_->deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Media types

std::optional<VideoPictureFormat> VideoRenderer::format() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

HRESULT VideoRenderer::CheckMediaType(const MediaType& type) {
    return readPictureFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Handles the first type and changes in mid-stream alike. The layout goes both to format_, which
// answers the size and ratio queries, and to the store, which converts by it.
HRESULT VideoRenderer::SetMediaType(const MediaType& type) {
    std::optional<VideoPictureFormat> f = readPictureFormat(type);
    if (!f)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::optional<VideoPictureFormat> old;
    {
        std::lock_guard lock(formatMutex_);
        old = format_;
        format_ = f;
    }
    frames_->setFormat(*f);
    bool resized = old && (old->visible.width() != f->visible.width() ||
                           old->visible.height() != f->visible.height());
    if (resized && isActive()) {
        // Height goes in the upper 16 bits and width in the lower: 1920 x 1080 becomes 0x04380780.
        // Both fit, since readPictureFormat() allows at most 16384.
        intptr_t size = intptr_t((uint32_t(f->visible.height()) << 16) |
                                 (uint32_t(f->visible.width()) & 0xFFFFu));
        NotifyEvent(EC_VIDEO_SIZE_CHANGED, size, 0);
    }
    return S_OK;
}

// Afterwards the picture facts answer VFW_E_NOT_CONNECTED and GetCurrentPictureTime() fails, but
// the frame store keeps its last picture.
HRESULT VideoRenderer::BreakConnect() {
    {
        std::lock_guard lock(formatMutex_);
        format_.reset();
    }
    std::lock_guard lock(pictureMutex_);
    shown_ = false;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool VideoRenderer::wantsSample(MediaSample* sample) {
    // Preroll pictures are dropped without being held, so EndOfStream() cannot bring them back.
    if (sample->IsPreroll() == S_OK)
        return false;
    ReferenceTime start = 0, stop = 0;
    // Only a picture whose whole time lies before the segment start is known to be unwanted.
    if (sample->GetTime(&start, &stop) == S_OK && stop <= 0) {
        holdRunUp(sample);
        return false;
    }
    return true;
}

// Each call replaces the picture held before, so the last one before the segment start remains.
// The bytes are copied to outlive the sample, and the times become media times: with the segment
// at 100000000, a start of -400000 is kept as 99600000.
void VideoRenderer::holdRunUp(MediaSample* sample) {
    ReferenceTime start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    const ReferenceTime segment = inputPin()->segmentStart();
    const uint8_t* data = sample->GetPointer();
    std::lock_guard lock(pictureMutex_);
    runUp_.assign(data, data + sample->GetActualDataLength());
    runUpStart_ = segment + start;
    runUpStop_ = segment + stop;
    runUpHeld_ = true;
}

// Leaves shown_ and its times alone, so the current picture's time can still be asked for after a
// flush or stop.
void VideoRenderer::forgetRunUp() {
    std::lock_guard lock(pictureMutex_);
    runUpHeld_ = false;
    shownInSegment_ = false;
}

// The caller must hold pictureMutex_.
void VideoRenderer::markShown(ReferenceTime start, ReferenceTime stop) {
    shownInSegment_ = true;
    shown_ = true;
    shownStart_ = start;
    shownStop_ = stop;
}

// Stores first and records the times only on success, so a rejected sample leaves the previous
// picture's times standing. A sample without times is recorded at the segment start.
HRESULT VideoRenderer::present(MediaSample* sample, const PictureTiming* timing) {
    HRESULT hr =
        frames_->store(sample->GetPointer(), size_t(sample->GetActualDataLength()), timing);
    if (failed(hr))
        return hr;
    ReferenceTime start = 0, stop = 0;
    if (failed(sample->GetTime(&start, &stop)))
        start = stop = 0;
    const ReferenceTime segment = inputPin()->segmentStart();
    std::lock_guard lock(pictureMutex_);
    markShown(segment + start, segment + stop);
    return S_OK;
}

HRESULT VideoRenderer::EndOfStream() {
    bool showRunUp = false;
    ReferenceTime start = 0, stop = 0;
    {
        std::lock_guard lock(pictureMutex_);
        // A stream can end with its last picture wholly before the segment start, for example
        // after a seek close to the end. Showing the held picture then avoids leaving an older one
        // on screen. It is stored untimed, so its paint does not enter the lateness figures.
        if (runUpHeld_ && !shownInSegment_) {
            start = runUpStart_;
            stop = runUpStop_;
            showRunUp = succeeded(frames_->store(runUp_.data(), runUp_.size()));
            if (showRunUp)
                markShown(start, stop);
        }
    }
    if (showRunUp)
        position()->RegisterMediaTime(start, stop);
    return BaseRenderer::EndOfStream();
}

HRESULT VideoRenderer::GetCurrentPictureTime(ReferenceTime* start, ReferenceTime* stop) {
    if (!start || !stop)
        return E_POINTER;
    std::lock_guard lock(pictureMutex_);
    if (!shown_)
        return E_FAIL;
    *start = shownStart_;
    *stop = shownStop_;
    return S_OK;
}

HRESULT VideoRenderer::BeginFlush() {
    HRESULT hr = BaseRenderer::BeginFlush();
    // A picture held before the flush must not be shown at the end of the data that follows it.
    forgetRunUp();
    return hr;
}

HRESULT VideoRenderer::Stop() {
    HRESULT hr = BaseRenderer::Stop();
    forgetRunUp();
    return hr;
}

HRESULT VideoRenderer::DoRenderSample(MediaSample* sample) {
    // When the picture is due on the monotonic clock, so that its paint can be measured.
    PictureTiming timing;
    bool timed = false;
    ReferenceTime start = 0, stop = 0;
    if (RefPtr<IReferenceClock> clk = clock(); clk && succeeded(sample->GetTime(&start, &stop))) {
        // The two clocks are read back to back so that both values stand for the same moment.
        // Reference time counts 100 ns units, hence the factor: a start 100000 units ahead of now
        // is due 10000000 ns, or 10 ms, from steady.
        const int64_t steady = VideoFrameStore::steadyNowNs();
        const ReferenceTime now = clk->GetTime();
        timing.dueStartNs = steady + (streamStart() + start - now) * 100;
        timing.dueStopNs = steady + (streamStart() + stop - now) * 100;
        timed = true;
    }
    present(sample, timed ? &timing : nullptr);  // a short picture is skipped, never a stream error
    return S_OK;
}

HRESULT VideoRenderer::GetPresentationStats(PresentationStats* stats) {
    HRESULT hr = BaseRenderer::GetPresentationStats(stats);
    if (failed(hr))
        return hr;
    // Only the paint figures are copied over; assigning the whole struct would wipe the render
    // figures the base has just filled in.
    const PresentationStats paint = frames_->paintStats();
    stats->painted = paint.painted;
    stats->notPainted = paint.notPainted;
    stats->paintedLate = paint.paintedLate;
    stats->meanPaintLatenessMs = paint.meanPaintLatenessMs;
    stats->maxPaintLatenessMs = paint.maxPaintLatenessMs;
    stats->startToFirstPaintMs = paint.startToFirstPaintMs;
    return S_OK;
}

HRESULT VideoRenderer::ResetPresentationStats() {
    frames_->resetPaintStats();
    return BaseRenderer::ResetPresentationStats();
}

void VideoRenderer::OnReceiveFirstSample(MediaSample* sample) {
    // No timing is passed, so this paint is counted but not measured for lateness.
    present(sample);
    // The picture on show is the position while paused (a frame step counts from it).
    position()->RegisterMediaTime(sample);
}

// ---------------------------------------------------------------------------------------------
// Window

VideoWidget* VideoRenderer::ensureWindow() {
    // Checked even when the window exists, because using a widget from another thread is as wrong
    // as creating it there.
    if (!onGuiThread())
        return nullptr;
    if (!window_) {
        window_ = new VideoWidget(frames_);
        if (std::optional<VideoPictureFormat> f = format())
            window_->setPlacement(QRect(0, 0, f->visible.width(), f->visible.height()));
    }
    return window_.data();
}

// Off the GUI thread this does nothing, and playback goes on without a window being shown.
void VideoRenderer::autoShow() {
    if (!autoShow_ || !onGuiThread() || !inputPin()->isConnected())
        return;
    if (VideoWidget* w = ensureWindow(); w && !w->wanted())
        w->setWanted(true);
}

HRESULT VideoRenderer::Pause() {
    // Must precede the base call, which changes the state and may let the first picture arrive.
    // Pausing from the running state does not restart the measurement.
    if (state() == FilterState::Stopped)
        frames_->markStart(VideoFrameStore::steadyNowNs());
    HRESULT hr = BaseRenderer::Pause();
    if (succeeded(hr))
        autoShow();
    return hr;
}

HRESULT VideoRenderer::Run(ReferenceTime start) {
    HRESULT hr = BaseRenderer::Run(start);
    if (succeeded(hr))
        autoShow();
    return hr;
}

QWidget* VideoRenderer::window() const {
    return window_.data();
}

// Funnels the window properties through one thread check: the work runs only when a widget is
// available, and otherwise the caller gets RPC_E_WRONG_THREAD with its outputs untouched.
template <class Work>
HRESULT VideoRenderer::withWindow(Work work) {
    VideoWidget* w = ensureWindow();
    if (!w)
        return RPC_E_WRONG_THREAD;
    work(*w);
    return S_OK;
}

HRESULT VideoRenderer::put_Owner(void* owner) {
    // The cast from void* adjusts nothing, so the caller must have converted from a QWidget*, not
    // from a pointer to another base or derived type.
    return withWindow([&](VideoWidget& w) { w.setOwner(static_cast<QWidget*>(owner)); });
}

HRESULT VideoRenderer::get_Owner(void** owner) {
    if (!owner)
        return E_POINTER;
    return withWindow([&](VideoWidget& w) { *owner = w.owner(); });
}

HRESULT VideoRenderer::SetWindowPosition(int left, int top, int width, int height) {
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    return withWindow([&](VideoWidget& w) { w.setPlacement(QRect(left, top, width, height)); });
}

HRESULT VideoRenderer::GetWindowPosition(int* left, int* top, int* width, int* height) {
    if (!left || !top || !width || !height)
        return E_POINTER;
    return withWindow([&](VideoWidget& w) {
        QRect r = w.placement();
        *left = r.left();
        *top = r.top();
        *width = r.width();
        *height = r.height();
    });
}

HRESULT VideoRenderer::put_Visible(WindowVisibility visibility) {
    return withWindow([&](VideoWidget& w) {
        // An explicit choice ends automatic showing, so a window hidden by the application stays
        // hidden on the next Pause() or Run(). A call refused for its thread does not reach this
        // line.
        autoShow_ = false;
        w.setWanted(visibility == WindowVisibility::Shown);
    });
}

HRESULT VideoRenderer::get_Visible(WindowVisibility* visibility) {
    if (!visibility)
        return E_POINTER;
    return withWindow([&](VideoWidget& w) {
        *visibility = w.wanted() ? WindowVisibility::Shown : WindowVisibility::Hidden;
    });
}

HRESULT VideoRenderer::put_FullScreenMode(FullScreenMode mode) {
    return withWindow([&](VideoWidget& w) { w.setFullScreen(mode == FullScreenMode::On); });
}

HRESULT VideoRenderer::get_FullScreenMode(FullScreenMode* mode) {
    if (!mode)
        return E_POINTER;
    return withWindow(
        [&](VideoWidget& w) { *mode = w.fullScreen() ? FullScreenMode::On : FullScreenMode::Off; });
}

HRESULT VideoRenderer::put_MessageDrain(void* drain) {
    // As with the owner, the pointer must have been converted from exactly a QObject*.
    return withWindow([&](VideoWidget& w) { w.setDrain(static_cast<QObject*>(drain)); });
}

HRESULT VideoRenderer::get_MessageDrain(void** drain) {
    if (!drain)
        return E_POINTER;
    return withWindow([&](VideoWidget& w) { *drain = w.drain(); });
}

// ---------------------------------------------------------------------------------------------
// Picture facts

template <class Work>
HRESULT VideoRenderer::withFormat(Work work) const {
    // The work gets a copy, so it runs without formatMutex_ held and sees one consistent format.
    std::optional<VideoPictureFormat> f = format();
    return f ? work(*f) : VFW_E_NOT_CONNECTED;
}

HRESULT VideoRenderer::GetVideoSize(long* width, long* height) {
    if (!width || !height)
        return E_POINTER;
    return withFormat([&](const VideoPictureFormat& f) {
        *width = f.visible.width();
        *height = f.visible.height();
        return S_OK;
    });
}

HRESULT VideoRenderer::GetPreferredAspectRatio(long* x, long* y) {
    if (!x || !y)
        return E_POINTER;
    return withFormat([&](const VideoPictureFormat& f) {
        *x = long(f.aspectX);
        *y = long(f.aspectY);
        return S_OK;
    });
}

HRESULT VideoRenderer::GetAverageTimePerFrame(ReferenceTime* duration) {
    if (!duration)
        return E_POINTER;
    return withFormat([&](const VideoPictureFormat& f) {
        // The type may carry no frame duration; failing keeps callers from dividing by zero.
        if (f.avgTimePerFrame <= 0)
            return E_FAIL;
        *duration = f.avgTimePerFrame;
        return S_OK;
    });
}

HRESULT VideoRenderer::get_AvgTimePerFrame(double* seconds) {
    if (!seconds)
        return E_POINTER;
    ReferenceTime duration = 0;
    HRESULT hr = GetAverageTimePerFrame(&duration);
    if (failed(hr))
        return hr;
    *seconds = toSeconds(duration);
    return S_OK;
}

}  // namespace tessaly
