// VideoAnalyzer: the sink of the analysis graph that runs before a file is converted. It takes
// decoded bottom-up RGB24 frames as fast as they come (the engine removes the graph clock and
// every frame is drawn at once), shows them in the preview with the overlay text "Analyzing
// Video", and measures the active picture rectangle, combing by interlace, the input aspect
// that fits the picture and the true frame duration (FrameAnalysis.h). After its frame budget it
// reports EC_COMPLETE to the graph (again for every further frame while the graph streams); the
// engine then stops the graph and reads the results through IVideoAnalyzerControl.
//
// A BaseRenderer with the one input pin "In"; created with CreateVideoAnalyzer (FilterControls.h).
// The input type rule is the VideoProcessor's (VideoTypeRules.h).
//
// Budget: a tenth of the file's frames, at least 1800: the duration comes from the
// IMediaPosition of the graph the filter joined, the frame period from the connected type
// (333333 when it states none); 16200 when the graph cannot say.
//
// Frames of another size than the run started with (a type change carried by a sample) are
// shown in the preview and count toward the budget, but are left out of the statistics, which
// keep the size of the run's start; so are frames whose buffer is smaller than their picture.
//
// Threads and locks: DoRenderSample runs on the decoder's streaming thread and waits on the
// PauseGate first; it takes only the preview lock (inside it the preview's frame lock).
// OnStartStreaming / OnStopStreaming run on the graph thread while no frame is being rendered.
// The getters take no lock: the results are read after the graph has stopped.
#pragma once

#include <cstdint>
#include <optional>

#include "filters/FilterControls.h"
#include "filters/FrameAnalysis.h"
#include "filters/PreviewSlot.h"
#include "mediakit/BaseRenderer.h"
#include "mediakit/FormatBlocks.h"

namespace tessaly {

// The analysis budget in frames: 16200 without a duration; else with t the frame period in
// seconds (streamFrameDuration, or 333333 units when 0), trunc(0.1 / t x duration) limited to
// 0x7FFFFFFF (also when negative), and never below 1800.
uint32_t analysisFrameBudget(std::optional<double> durationSeconds,
                             ReferenceTime streamFrameDuration);

class VideoAnalyzer : public BaseRenderer, public IVideoAnalyzerControl {
  public:
    static constexpr const char* kOverlayText = "Analyzing Video";

    VideoAnalyzer();
    ~VideoAnalyzer() override;

    // IVideoAnalyzerControl
    HRESULT SetPreviewWindow(PreviewWindowHandle window, uint32_t layout) override;
    HRESULT GetPictureRect(Rect* picture) override;
    HRESULT GetInputAspect(int32_t* aspect) override;
    HRESULT GetInterlacing(int32_t* interlacing) override;
    HRESULT GetFrameDuration(ReferenceTime* duration) override;
    HRESULT GetFrameCount(uint32_t* frames) override;

    // The budget of the current (or last) run.
    uint32_t frameBudget() const { return frameBudget_; }

    // BaseRenderer
    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT ShouldDrawSampleNow(MediaSample* sample, ReferenceTime* start,
                                ReferenceTime* stop) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    HRESULT DoRenderSample(MediaSample* sample) override;

  private:
    MediaType type_;  // the connected type, replaced by a type carried by a sample
    std::optional<BitmapInfoHeader> header_;
    FrameAnalysis analysis_;
    AnalysisResults results_;
    uint32_t frameBudget_ = 0;
    uint32_t rendered_ = 0;
    PreviewSlot preview_{kOverlayText};
};

}  // namespace tessaly
