// What a player needs of the renderers of a playback graph: the video window (IVideoWindow), the
// picture's facts (IBasicVideo) and the sound volume (IBasicAudio), with the renderers' class
// ids. The renderers themselves live in the `render` module (plugins/render); a player finds the
// interfaces on the graph's filters with findRendererInterface() and never needs Qt Multimedia,
// FFmpeg or the module's headers.
//
// Window handles are QWidget pointers passed as void*, so that this header needs no Qt.
//
// Threads: IVideoWindow is called on the GUI thread only (the thread of the QApplication); any
// other thread gets RPC_E_WRONG_THREAD. IBasicVideo and IBasicAudio may be called on any thread.
#pragma once

#include "mediakit/Filter.h"
#include "mediakit/Unknown.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

// clang-format off
inline constexpr Guid CLSID_VideoRenderer = "{70E102B0-5556-11CE-97C0-00AA0055595A}"_guid;
inline constexpr Guid CLSID_AudioRenderer = "{79376820-07D0-11CF-A24D-0020AFD79767}"_guid;
inline constexpr Guid CLSID_NullRenderer  = "{C1F400A4-3F08-11D3-9F0B-006008039E37}"_guid;
// clang-format on

// A call from a thread that may not make it (IVideoWindow off the GUI thread).
inline constexpr HRESULT RPC_E_WRONG_THREAD = makeHresult(0x8001010E);

enum class WindowVisibility { Hidden, Shown };
enum class FullScreenMode { Off, On };

// The video renderer's window: a QWidget the renderer creates on first use and owns. Without an
// owner it is a top-level window; with one it is a child of the owner, placed by
// SetWindowPosition in the owner's coordinates. The picture is scaled into the window keeping its
// aspect ratio, with black bars; the window keeps showing the last picture while the graph is
// paused or stopped.
//
// The window is shown automatically when the graph pauses or runs on the GUI thread, unless
// put_Visible(Hidden) was called; a player that wants control sets owner, position and
// visibility before it runs the graph.
class IVideoWindow : public virtual Unknown {
  public:
    // `owner`: a QWidget* or null (top-level and hidden again). The window keeps its position.
    virtual HRESULT put_Owner(void* owner) = 0;
    virtual HRESULT get_Owner(void** owner) = 0;
    // Position and size inside the owner (or on the screen without one). E_INVALIDARG for a
    // negative size.
    virtual HRESULT SetWindowPosition(int left, int top, int width, int height) = 0;
    virtual HRESULT GetWindowPosition(int* left, int* top, int* width, int* height) = 0;
    virtual HRESULT put_Visible(WindowVisibility visibility) = 0;
    virtual HRESULT get_Visible(WindowVisibility* visibility) = 0;
    // On: the window leaves its owner and covers the screen; Off: it returns to its owner at its
    // position. The renderer never leaves full screen by itself: a player that wants Escape or a
    // click to end it watches the forwarded messages (put_MessageDrain).
    virtual HRESULT put_FullScreenMode(FullScreenMode mode) = 0;
    virtual HRESULT get_FullScreenMode(FullScreenMode* mode) = 0;
    // Key presses and releases and mouse presses, releases, double clicks and wheel turns over
    // the window are sent to `drain` (a QObject*, usually the player dialog) instead of being
    // handled by the window; mouse positions are translated into the drain's coordinates when it
    // is a widget. Null stops forwarding.
    virtual HRESULT put_MessageDrain(void* drain) = 0;
    virtual HRESULT get_MessageDrain(void** drain) = 0;
};

// Facts of the connected picture. VFW_E_NOT_CONNECTED while the renderer has no input.
class IBasicVideo : public virtual Unknown {
  public:
    // The native picture size in pixels.
    virtual HRESULT GetVideoSize(long* width, long* height) = 0;
    // The picture aspect ratio to show: the stream's picture aspect (VIDEOINFOHEADER2) or else
    // the native width and height, reduced.
    virtual HRESULT GetPreferredAspectRatio(long* x, long* y) = 0;
    // Average time per frame in seconds; E_FAIL when the stream does not say.
    virtual HRESULT get_AvgTimePerFrame(double* seconds) = 0;
    // The same in 100-ns units.
    virtual HRESULT GetAverageTimePerFrame(ReferenceTime* duration) = 0;
};

// The picture the video window shows now, which stays on show while the graph is paused or
// stopped: a player steps frames from it, tests read which frame is on show.
class ICurrentPicture : public virtual Unknown {
  public:
    // The media time of the picture on show (its sample times plus the start of its segment).
    // E_FAIL while no picture has been shown since the connection was made.
    virtual HRESULT GetCurrentPictureTime(ReferenceTime* start, ReferenceTime* stop) = 0;
};

// How well a renderer kept time, for measurements (benchmarks, diagnostics). Lateness is the
// clock time at which a sample was rendered (or a picture painted) minus its start time; a sample
// is late when its stop time had passed already. Only samples rendered while running on a clock
// count.
struct PresentationStats {
    uint64_t rendered = 0;
    uint64_t renderedLate = 0;
    double meanRenderLatenessMs = 0;
    double maxRenderLatenessMs = 0;
    // Pictures only: what reached the window. A picture replaced by a newer one before the window
    // painted it was never seen (dropped).
    uint64_t painted = 0;
    uint64_t notPainted = 0;
    uint64_t paintedLate = 0;
    double meanPaintLatenessMs = 0;
    double maxPaintLatenessMs = 0;
    // From the last pause or run out of Stopped to the first picture painted after it; -1 before.
    double startToFirstPaintMs = -1;
};

class IPresentationStats : public virtual Unknown {
  public:
    virtual HRESULT GetPresentationStats(PresentationStats* stats) = 0;
    // Counting starts again (the time to the first picture is kept).
    virtual HRESULT ResetPresentationStats() = 0;
};

// Sound volume in hundredths of a decibel: -10000 (silent) to 0 (full).
class IBasicAudio : public virtual Unknown {
  public:
    // E_INVALIDARG outside -10000..0.
    virtual HRESULT put_Volume(long volume) = 0;
    virtual HRESULT get_Volume(long* volume) = 0;
};

inline constexpr long kVolumeSilent = -10000;
inline constexpr long kVolumeFull = 0;

// The interface I of the first filter of `graph` (in the graph's order) that offers it, with a
// reference added, or null. Graph thread.
template <class I>
RefPtr<I> findRendererInterface(IFilterGraph* graph) {
    if (!graph)
        return {};
    for (const RefPtr<IBaseFilter>& filter : graph->EnumFilters())
        if (RefPtr<I> found = query<I>(filter))
            return found;
    return {};
}

}  // namespace tessaly
