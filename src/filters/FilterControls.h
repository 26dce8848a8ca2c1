// The system's own filters as the engine sees them: one factory per filter and one custom
// interface each, found with query<I>(filter).
//
//   RefPtr<IBaseFilter> filter;
//   if (succeeded(CreateVideoProcessor(nullptr, &filter))) {
//       RefPtr<IVideoProcessorControl> control = query<IVideoProcessorControl>(filter);
//       control->SetOutputResolution(3);
//   }
//
// The filters are not registered anywhere: they are created only through these factories and
// report their class ids (CLSID_VideoProcessor, CLSID_VideoAnalyzer, CLSID_PostProcessor in
// mediakit/MediaGuids.h) through GetClassID.
//
// Threads: the factories, every setter and SetPreviewWindow run on the thread that builds and
// controls the graph (the main window's or tessaly-cli's event loop). The setters take no lock
// and must be called before the filter's output pin connects. The VideoProcessor's getters take
// its status lock and may be called at any time; the VideoAnalyzer's getters take no lock and
// are meant for after its graph has stopped.
#pragma once

#include <cstdint>

#include "filters/MuxKind.h"
#include "filters/VideoGeometry.h"
#include "mediakit/Filter.h"
#include "mediakit/Unknown.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"
#include "platform/Rect.h"
#include "platform/ReferenceTime.h"

namespace tessaly {}  // namespace tessaly

// Only named here: the filters hand the widget on to the preview's factory without using it, so
// they need no Qt Widgets header.
class QWidget;

namespace tessaly {

// The widget a preview is shown in, as the front end passes it: a child widget of a window, not
// a window of its own. Null detaches the preview. See PreviewWindow.h for who turns it into a
// preview.
using PreviewWindowHandle = QWidget*;

// The preview layout value: bits 0-7 horizontal alignment, bits 8-15 vertical alignment, bit 16
// show the widget when a frame is placed and hide it when detached. The engine passes 0x101.
inline constexpr uint32_t kPreviewLayoutCentred = 0x101;

// Identifiers of the custom interfaces, as the system's records name them (the interfaces
// themselves are found by C++ type).
// clang-format off
inline constexpr Guid IID_IVideoProcessorControl = "{91475C1E-C3E9-4E99-ACEB-5CCE078C4991}"_guid;
inline constexpr Guid IID_IVideoAnalyzerControl  = "{7E293575-8593-48C5-9049-896C6C4A0ED1}"_guid;
inline constexpr Guid IID_IPostProcessorMarker   = "{22E7B810-F6F1-47F3-BD4F-E601E5EE2347}"_guid;
// clang-format on

// The VideoProcessor's options and its published status. Every Set... but SetPreviewWindow
// answers VFW_E_NOT_STOPPED (nothing stored) unless the filter is stopped: the streaming thread
// reads the options whenever the input size changes.
class IVideoProcessorControl : public virtual Unknown {
  public:
    // Attaches the preview to `window` (null detaches) with `layout`. S_OK, also for null;
    // E_OUTOFMEMORY when the preview object cannot be made; E_FAIL when the widget cannot be
    // taken over (no preview is attached then). May be called while streaming.
    virtual HRESULT SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) = 0;
    // OutputResolution 0..4; E_INVALIDARG above 4 (nothing stored).
    virtual HRESULT SetOutputResolution(uint32_t resolution) = 0;
    // Aspect mode 0..3 (automatic, "1:1 Pixel", "4:3 Picture", "16:9 Picture"); E_INVALIDARG above.
    virtual HRESULT SetInputAspect(uint32_t mode) = 0;
    // Interlace mode 0..2 (from the stream, no, yes); E_INVALIDARG above 2.
    virtual HRESULT SetInterlacing(uint32_t mode) = 0;
    // Border mode 0..6 and the analyzer's picture rectangle (may be null; used with mode 0 only,
    // copied). E_INVALIDARG above 6 (nothing stored).
    virtual HRESULT SetPictureBorder(uint32_t mode, const Rect* detected) = 0;
    // The values of the last start of streaming (construction values before the first: category
    // 0, aspects 1.0, empty rectangles, size 0 x 0, not deinterlaced). E_POINTER when any
    // pointer is null (nothing written).
    virtual HRESULT GetAspectInfo(int32_t* category, double* pixelAspect,
                                  double* displayAspect) = 0;
    virtual HRESULT GetInterlaced(bool* deinterlaced) = 0;
    virtual HRESULT GetBorderInfo(int32_t* category, double* pictureAspect, Rect* picture,
                                  Rect* frame) = 0;
    virtual HRESULT GetOutputSize(int32_t* width, int32_t* height) = 0;
    // 0 keeps the input's frame duration; any other value is written into the output type.
    virtual HRESULT SetFrameDuration(ReferenceTime duration) = 0;
    // The width and height step constraints of the current output format (sizeConstraintFor of
    // the settings); mod-8 both ways until set. Used by the output type and the geometry.
    virtual HRESULT SetSizeConstraint(SizeConstraint constraint) = 0;
};

// The VideoAnalyzer's preview and its results (those of the last completed run, valid after the
// analysis graph has stopped). Every getter answers E_POINTER for a null pointer.
class IVideoAnalyzerControl : public virtual Unknown {
  public:
    // As the VideoProcessor's; the preview shows the overlay text "Analyzing Video".
    virtual HRESULT SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) = 0;
    // The active picture found (right and bottom exclusive); the whole frame when no border or
    // no picture at all was found.
    virtual HRESULT GetPictureRect(Rect* picture) = 0;
    // 0 undecided, 1 "1:1 Pixel", 2 "4:3 Picture", 3 "16:9 Picture" (SetInputAspect values).
    virtual HRESULT GetInputAspect(int32_t* aspect) = 0;
    // 0 (no combing found: the stream's flag decides) or 2 (interlaced) (SetInterlacing values).
    virtual HRESULT GetInterlacing(int32_t* interlacing) = 0;
    // The measured average frame duration, or 0 when it matches the stream's.
    virtual HRESULT GetFrameDuration(ReferenceTime* duration) = 0;
    // How many frames the last run looked at.
    virtual HRESULT GetFrameCount(uint32_t* frames) = 0;
};

// Marks a post processor; it has no operations of its own.
class IPostProcessorMarker : public virtual Unknown {};

// Factories. Each: a null result answers E_POINTER; a non-null outer object (aggregation, which
// these filters do not support) answers E_NOINTERFACE and creates nothing; E_OUTOFMEMORY when the
// filter cannot be allocated. On success *result holds the one reference to the new filter.
HRESULT CreateVideoProcessor(Unknown* outer, RefPtr<IBaseFilter>* result);
HRESULT CreateVideoAnalyzer(Unknown* outer, RefPtr<IBaseFilter>* result);
// `kind`: the multiplexer and stream kind (MuxKind.h), stored unchanged.
HRESULT CreatePostProcessor(Unknown* outer, RefPtr<IBaseFilter>* result, PostProcessorKind kind);

}  // namespace tessaly
