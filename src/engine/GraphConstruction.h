// GraphConstruction: builds the graph of one task into the engine's slots, either the analysis
// graph (source -> decoders -> VideoAnalyzer) or the conversion graph (source -> decoders ->
// VideoProcessor -> video encoder -> Video PostProcessor -> multiplexer, source -> decoders ->
// audio encoder -> Audio PostProcessor -> multiplexer, and for Matroska one Generic
// PostProcessor per further stream of the source and of the filter behind it).
//
// Every step that can fail has its message ("can't create source filter", ...); the first
// failing step ends the construction and is reported with its code, and the caller dismantles
// whatever was built. Runs on the engine's thread with no graph running.
//
// A video that no decoder takes fails its connection with a detail naming its format. A video
// passed through unchanged must reach the multiplexer as the source holds it: when the container
// cannot carry it (MPEG-2 video, or H.264 from MP4 into AVI) the connection fails with a detail
// saying so, rather than letting a decoder turn it into uncompressed pictures nobody asked for.
#pragma once

#include <string>

#include "engine/ConversionPlan.h"
#include "engine/EncoderItem.h"
#include "engine/EngineTypes.h"
#include "engine/GraphBuilderHost.h"
#include "engine/GraphSlots.h"
#include "engine/OutputName.h"
#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"
#include "platform/Hresult.h"

namespace tessaly {

class TraceLog;

struct BuildRequest {
    StartMode mode = StartMode::Analyse;  // Analyse or a conversion mode
    const ConversionTask* task = nullptr;
    const ConverterSettings* settings = nullptr;
    const OutputName* output = nullptr;
    AnalysisResult analysis;
    const EncoderItem* videoItem = nullptr;  // the combos' selections (AVI and MKV)
    const EncoderItem* audioItem = nullptr;
    GraphBuilderHost* host = nullptr;
    PreviewWindowHandle previewWindow = nullptr;  // null: no preview
    bool videoPassthrough = false;
};

struct BuildResult {
    HRESULT hr = S_OK;
    std::string failedStep;  // the step's message when hr is a failure
    // What the user is told besides the code's description, when the failure has a reason the
    // code does not say: the video format that cannot be decoded, or that the chosen container
    // cannot carry unchanged. Empty otherwise.
    std::string detail;
    bool ok() const { return succeeded(hr); }
};

// Builds the graph the request asks for into `slots` (which must be empty). On failure the
// slots hold what was built so far.
BuildResult buildGraph(const BuildRequest& request, GraphSlots& slots);

// Configures the ASF writer with the WMV profile for these values (the profile text of
// buildWmvProfileText, applied through IConfigAsfWriter). E_NOINTERFACE when the multiplexer is
// no ASF writer; otherwise the writer's answer.
HRESULT BuildWmvProfile(IBaseFilter* multiplexer, uint32_t audioBitrate,
                        ReferenceTime frameDuration, uint32_t videoBitrate, uint32_t width,
                        uint32_t height);

// When `pin` is named "Subtitle" (any case) and its filter chooses among several streams
// (IAMStreamSelect), makes sure a subtitle stream is enabled: the first one, unless one already
// is. Anything else is left alone.
void EnableSubtitleStream(IPin* pin);

}  // namespace tessaly
