// PreviewWindow: what a filter sees of the live preview in the main window. A filter that shows
// a preview (VideoProcessor, VideoAnalyzer) holds at most one, in a PreviewSlot, and hands it a
// frame at most every 200 ms from its streaming thread. The preview copies the frame, decorates
// it with its overlay text and asks the widget's own thread to fit, place and repaint it; the
// streaming thread never waits for that thread.
//
// The widget side lives in the tessaly_preview library (Qt Widgets), which the GUI links and
// installs with setPreviewWindowFactory at start-up; without a factory (tessaly-cli, tests that
// do not install one) every attach answers E_FAIL and no preview is shown.
//
// Threads: the factory, the destructor (which detaches and restores the widget), setOverlayText
// and setLayout run on the widget's thread (the GUI thread), under the owning filter's preview
// lock; ShowFrame runs on a streaming thread under the same lock. The preview's own frame lock
// is taken inside ShowFrame, after the filter's preview lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filters/FilterControls.h"
#include "mediakit/FormatBlocks.h"
#include "platform/Hresult.h"
#include "platform/Rect.h"

namespace tessaly {

// Layout bits (FilterControls.h gives the engine's value).
inline constexpr uint32_t kPreviewHorizontalMask = 0xFF;     // 1 centre, 2 right, else left
inline constexpr uint32_t kPreviewVerticalShift = 8;         // 1 centre, 2 bottom, else top
inline constexpr uint32_t kPreviewShowWhenPlaced = 0x10000;  // show on placement, hide on detach

class PreviewWindow {
  public:
    // Detaches: hides the widget when the layout asks for it, moves it back to its home
    // rectangle, gives it back and repaints it as it was before.
    virtual ~PreviewWindow() = default;

    // Text drawn centred over every following frame ("" for none).
    virtual void setOverlayText(const std::string& text) = 0;
    // Remembers the layout and the widget's current rectangle in its parent as the home
    // rectangle, then repaints the widget.
    virtual void setLayout(uint32_t layout) = 0;
    // Copies the frame (a bottom-up 24- or 32-bit RGB bitmap of `header`'s size with rows padded
    // to 4 bytes at `data`; the caller's buffer is not referenced after the call), decorates it
    // and asks for one fit-and-place and repaint unless one is already pending. Frames of other
    // formats are ignored.
    virtual void ShowFrame(const BitmapInfoHeader& header, const uint8_t* data) = 0;

  protected:
    PreviewWindow() = default;
};

// Makes a preview that takes over `window` (never null). S_OK with *preview set; E_OUTOFMEMORY;
// E_FAIL when the widget cannot be taken over.
using PreviewWindowFactory = HRESULT (*)(PreviewWindowHandle window,
                                         std::unique_ptr<PreviewWindow>* preview);

// Installs the process-wide factory (null removes it). Call on the GUI thread before any filter
// attaches a preview.
void setPreviewWindowFactory(PreviewWindowFactory factory);
PreviewWindowFactory getPreviewWindowFactory();

// Where the preview widget goes: the frame of iw x ih fitted, keeping its shape, inside `home`
// less `frameExtent` (the widget's border: its width minus its client width, taken for both
// directions), grown by the border again and aligned inside `home` as `layout` says. An empty
// rectangle at the aligned position when there is no frame (iw or ih 0). Example: home
// (10, 20, 310, 180), border 2, a 1024 x 576 frame, centred: (19, 20, 301, 180), 282 x 160.
Rect fitPreviewRect(const Rect& home, int32_t frameExtent, int32_t imageWidth, int32_t imageHeight,
                    uint32_t layout);

}  // namespace tessaly
