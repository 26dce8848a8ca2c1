// tessaly-cli analyze: the analysis pass of one file, as the engine runs it before a conversion:
// source, splitter and decoder under the decoder preference, the VideoAnalyzer as the sink, the
// graph without a clock, run until the analyzer has seen its frames or the stream ends.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Subcommand.h"
#include "engine/DecoderSettings.h"
#include "engine/GraphBuilderHost.h"
#include "filters/FilterControls.h"
#include "filters/PauseGate.h"
#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/MediaGuids.h"
#include "platform/InputFile.h"
#include "platform/UserRegistry.h"

namespace tessaly::cli {

namespace {

// How long one wait for a graph event lasts; the run itself has no time limit.
constexpr uint32_t kEventWaitMs = 1000;

int stepFailed(const char* step, HRESULT hr) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (0x%.8X)", step, uint32_t(hr));
    return failure(text);
}

// Runs the graph until the analyzer reports completion; the code of an abort otherwise.
HRESULT runToCompletion(FilterGraph& graph) {
    HRESULT hr = graph.Run();
    if (failed(hr))
        return hr;
    for (;;) {
        long code = 0;
        intptr_t p1 = 0;
        intptr_t p2 = 0;
        if (graph.GetEvent(&code, &p1, &p2, kEventWaitMs) != S_OK)
            continue;
        graph.FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE)
            return S_OK;
        if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED)
            return failed(HRESULT(p1)) ? HRESULT(p1) : E_FAIL;
    }
}

int runAnalyze(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    if (auto error = parseFileArguments(args, files))
        return usageError(*error);
    if (files.size() != 1)
        return usageError("analyze takes one FILE");
    const std::string& path = files[0];
    if (HRESULT kind = checkInputFile(path); failed(kind))
        return stepFailed(kind == HresultFromWin32(kErrorAccessDenied)
                              ? "can't read the input: it is not a regular file"
                              : "can't create source filter",
                          kind);

    // The program adjusts the decoders' settings at every start; the analysis uses them.
    ConfigureDecoders(UserRegistry::instance());
    PauseGate::instance().set();

    GraphBuilderHost host;
    RefPtr<FilterGraph> graph = FilterGraph::create();
    RefPtr<CaptureGraphBuilder> builder = CaptureGraphBuilder::create();
    if (!graph || !builder)
        return stepFailed("can't create FilterGraph", E_OUTOFMEMORY);
    HRESULT hr = builder->SetFiltergraph(graph.get());
    if (failed(hr))
        return stepFailed("can't create CaptureGraphBuilder2", hr);
    hr = host.AttachToGraph(static_cast<IGraphBuilder*>(graph.get()));
    if (failed(hr))
        return stepFailed("can't attach the graph builder callback", hr);

    RefPtr<IBaseFilter> source;
    hr = graph->AddSourceFilter(path, "File Source", &source);
    if (failed(hr))
        return stepFailed("can't create source filter", hr);
    // A source with a video output names the video type; a plain file source lets the builder
    // look behind the splitter it inserts.
    RefPtr<IPin> videoPin;
    const Guid* type = nullptr;
    if (succeeded(builder->FindPin(static_cast<IBaseFilter*>(source.get()), PinDirection::Output,
                                   nullptr, &MEDIATYPE_Video, true, 0, &videoPin)) &&
        videoPin)
        type = &MEDIATYPE_Video;

    RefPtr<IBaseFilter> analyzer;
    hr = CreateVideoAnalyzer(nullptr, &analyzer);
    if (failed(hr))
        return stepFailed("can't create video analyzer", hr);
    hr = graph->AddFilter(analyzer.get(), "VideoAnalyzer");
    if (failed(hr))
        return stepFailed("can't add video analyzer to graph", hr);
    RefPtr<IVideoAnalyzerControl> control = query<IVideoAnalyzerControl>(analyzer);
    if (!control)
        return stepFailed("can't get video analyzer interface", E_NOINTERFACE);
    control->SetPreviewWindow(nullptr, kPreviewLayoutCentred);
    hr = host.RenderVideoPreferred(*builder, nullptr, type, source.get(), nullptr, analyzer.get());
    if (failed(hr))
        return stepFailed("can't connect source to video analyzer", hr);

    graph->SetSyncSource(nullptr);
    hr = runToCompletion(*graph);
    PauseGate::instance().set();
    graph->Stop();
    if (failed(hr))
        return stepFailed("the analysis stopped", hr);

    Rect picture;
    int32_t aspect = 0;
    int32_t interlacing = 0;
    ReferenceTime frameDuration = 0;
    control->GetPictureRect(&picture);
    control->GetInputAspect(&aspect);
    control->GetInterlacing(&interlacing);
    control->GetFrameDuration(&frameDuration);
    uint32_t frames = 0;
    control->GetFrameCount(&frames);
    std::printf("picture=%d,%d,%d,%d\n", picture.left, picture.top, picture.right, picture.bottom);
    std::printf("input_aspect=%d\n", aspect);
    std::printf("interlacing=%d\n", interlacing);
    std::printf("frame_duration=%lld\n", static_cast<long long>(frameDuration));
    std::printf("frames=%u\n", frames);
    std::fflush(stdout);
    return 0;
}

const SubcommandRegistration kRegistration{{
    "analyze",
    "analyze FILE",
    "  Runs the analysis pass the engine runs before converting FILE (source, splitter and\n"
    "  decoder under the decoder preference, then the VideoAnalyzer, without a clock) and\n"
    "  prints picture=L,T,R,B (active picture, right and bottom exclusive), input_aspect\n"
    "  (0 undecided, 1 1:1 pixel, 2 4:3, 3 16:9), interlacing (0 or 2), frame_duration\n"
    "  (measured, 100-ns units; 0 when it matches the stream's) and frames (how many frames\n"
    "  the analysis looked at). Exit code 1 when the graph cannot be built or the run aborts;\n"
    "  a folder, FIFO or device is refused at once. --verbose also shows the media libraries'\n"
    "  own messages on stderr; \"--\" ends the options.\n",
    runAnalyze,
}};

}  // namespace

}  // namespace tessaly::cli
