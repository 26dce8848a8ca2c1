/*
 * Builds the filter graph of one analysis or conversion, step by step, into the caller's
 * GraphSlots. An analysis connects the source to the video analyzer and ends there. A conversion
 * plans its routes, creates the multiplexer, source and encoders, and then connects video, audio
 * and, for Matroska, the remaining streams. The steps share the plan, the slots and the encoder
 * names, so their order matters: an empty encoder slot tells the later steps that the stream has
 * no encoder stage. The first failing required step ends the build, and its code and message
 * become the result.
 */
#include "engine/GraphConstruction.h"

#include <strings.h>
#include <cerrno>
#include <cstdio>

#include "engine/AudioRules.h"
#include "engine/EncoderConfig.h"
#include "engine/FilterCreation.h"
#include "engine/OutputConstraint.h"
#include "engine/VideoCodecNames.h"
#include "engine/WmvProfileText.h"
#include "filters/MuxKind.h"
#include "filters/VideoGeometry.h"
#include "mediakit/ComponentInterfaces.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

// A failure of one construction step: its code and message.
struct StepFailure {
    HRESULT hr;
    // Not owned: the steps pass string literals, which outlive the failure record. Text composed
    // at run time goes into detail.
    const char* message;
    std::string detail;
};

// Holds the working state of a single build. It keeps references to the request and the slots, so
// both must outlive it; the filters themselves are stored in the slots and remain there after the
// Builder is gone, also when a step has failed halfway.
class Builder {
  public:
    // The settings and task pointers are dereferenced here, so they must not be null in either
    // mode.
    Builder(const BuildRequest& request, GraphSlots& slots)
        : r_(request), s_(slots), settings_(*request.settings), task_(*request.task) {}

    // Turns the code of build() into a result. The result is taken from failure_, not from hr,
    // which is why each failing step has to go through fail() before it returns.
    BuildResult run() {
        HRESULT hr = build();
        if (succeeded(hr))
            return {};
        return BuildResult{failure_.hr, failure_.message, failure_.detail};
    }

  private:
    // Records the failing step and returns its code.
    HRESULT fail(HRESULT hr, const char* message, std::string detail = {}) {
        // A step can fail although its call reported success, for instance S_OK with a null source
        // filter. Such a code is replaced by E_FAIL, so the returned value is a failure in every
        // case and the callers' failed() tests stop the build.
        failure_ = StepFailure{failed(hr) ? hr : E_FAIL, message, std::move(detail)};
        return failure_.hr;
    }
    // The detail of a video that no decoder takes.
    std::string undecodableVideo() const {
        return "The video, " + describeVideoSubtype(task_.record().videoSubtype) +
               ", cannot be decoded.";
    }
    std::string containerName() const {
        return plan_ && plan_->muxKind == MuxKind::Matroska ? "MKV" : "AVI";
    }
    // The video that passes through reaches the post processor as the source holds it.
    HRESULT checkPassthroughType();

    uint32_t format() const { return settings_.outputFormat; }
    // The formats whose encoders are created from fixed monikers and configured here. For Avi and
    // Mkv the encoders come from the plan with the user's settings, and for Wmv the encoder slots
    // are not filled.
    bool isFixedEncoderFormat() const {
        auto f = OutputFormat(format());
        return f == OutputFormat::XvidAvi || f == OutputFormat::DivxAvi ||
               f == OutputFormat::X264Mkv;
    }

    HRESULT build();
    HRESULT createMultiplexer();
    HRESULT buildAnalysis();
    HRESULT createEncoders();
    HRESULT buildVideoPassthrough();
    HRESULT buildVideo();
    HRESULT configureVideoEncoder();
    HRESULT buildAudio();
    void carryFurtherStreams();
    bool carryStreamsOf(IBaseFilter* filter);

    const BuildRequest& r_;
    GraphSlots& s_;
    const ConverterSettings& settings_;
    const ConversionTask& task_;
    // Empty during an analysis; the conversion steps dereference it without a check, so build()
    // must have set it before it calls them.
    std::optional<ConversionPlan> plan_;
    // Remains null when the source shows no unconnected video output, as with a source that
    // delivers a byte stream for a splitter to take apart. The video render calls then name no
    // media type.
    const Guid* videoType_ = nullptr;
    std::string videoEncoderName_;
    std::string audioEncoderName_;
    StepFailure failure_{E_FAIL, ""};
};

// Runs the steps in their required order. The graph and the builder come first, as every later
// step uses them; further streams come last, when video and audio have taken their pins.
HRESULT Builder::build() {
    // Graph objects.
    s_.builder = CaptureGraphBuilder::create();
    if (!s_.builder)
        return fail(E_OUTOFMEMORY, "can't create CaptureGraphBuilder2");
    RefPtr<FilterGraph> graph = FilterGraph::create();
    s_.graph = graph ? query<IGraphBuilder>(graph) : nullptr;
    if (!s_.graph)
        return fail(E_OUTOFMEMORY, "can't create FilterGraph");
    // Has to precede the first render call: it makes the host the graph's site, through which the
    // candidate filters are submitted to SelectedFilter, and it resets the host's preference to
    // Any.
    r_.host->AttachToGraph(s_.graph.get());
    // The builder must know the graph before SetOutputFileName, FindPin and RenderStream are used
    // on it.
    s_.builder->SetFiltergraph(s_.graph.get());

    bool analyse = r_.mode == StartMode::Analyse;
    if (!analyse) {
        // The routes and bitrates are planned now, with the combos as they are at this moment.
        plan_ = PlanConversion(task_, settings_, *r_.videoItem, *r_.audioItem);
        if (!plan_)
            return fail(E_INVALIDARG, "can't create AVI mux");
        HRESULT hr = createMultiplexer();
        if (failed(hr))
            return hr;
    }

    // Source.
    HRESULT hr = s_.graph->AddSourceFilter(task_.inputPath(), "File Source", &s_.source);
    if (failed(hr) || !s_.source)
        return fail(hr, "can't create source filter");
    RefPtr<IPin> videoPin;
    // Asks for the first (index 0) output that is still unconnected and offers video. Finding none
    // is no failure; it just leaves videoType_ null.
    if (succeeded(s_.builder->FindPin(s_.source.get(), PinDirection::Output, nullptr,
                                      &MEDIATYPE_Video, true, 0, &videoPin)) &&
        videoPin)
        videoType_ = &MEDIATYPE_Video;

    if (analyse)
        return buildAnalysis();

    // Only created at this point. Each route adds it to the graph itself: the passthrough at once,
    // the other route after the stages before it are connected.
    hr = CreatePostProcessor(nullptr, &s_.videoPostProcessor,
                             makePostProcessorKind(plan_->muxKind, StreamKind::Video));
    if (failed(hr))
        return fail(hr, "can't create video post processor");
    // Encoders come before any stream is connected, so a missing one ends the build early and
    // buildVideo and buildAudio can branch on the filled slots.
    hr = createEncoders();
    if (failed(hr))
        return hr;
    hr = r_.videoPassthrough ? buildVideoPassthrough() : buildVideo();
    if (failed(hr))
        return hr;
    // A null subtype means the task has no audio. An MP3 encoder that createEncoders may have made
    // then stays in its slot without entering the graph.
    if (!task_.record().audioSubtype.isNull()) {
        hr = buildAudio();
        if (failed(hr))
            return hr;
    }
    if (plan_->muxKind == MuxKind::Matroska)
        carryFurtherStreams();
    return S_OK;
}

// Clears the way for the output file, then lets the builder create the multiplexer for it and
// applies the settings that this multiplexer supports. For Wmv the profile is set here too, from
// the planned bitrates and size, so the plan must exist already.
HRESULT Builder::createMultiplexer() {
    const std::string& path = r_.output->path;
    // An earlier output of the same name goes; a missing one is fine. A name claimed for this
    // task is our own empty file: deleting it would let another conversion claim it meanwhile.
    if (!r_.output->claimed && ::unlink(path.c_str()) != 0) {
        // errno has to be read directly after unlink, as a later library call may overwrite it.
        HRESULT hr = HresultFromErrno(errno, path);
        if (hr != HresultFromWin32(kErrorFileNotFound))
            return fail(hr, "can't delete output file");
    }
    HRESULT hr = S_OK;
    switch (OutputFormat(format())) {
        case OutputFormat::Mkv:
        case OutputFormat::X264Mkv:
            hr = s_.builder->SetOutputFileName(CLSID_MatroskaMuxer, path, &s_.multiplexer, nullptr);
            if (failed(hr) || !s_.multiplexer)
                return fail(hr, "can't create MKV mux");
            break;
        case OutputFormat::Wmv: {
            hr = s_.builder->SetOutputFileName(MEDIASUBTYPE_Asf, path, &s_.multiplexer, nullptr);
            if (failed(hr) || !s_.multiplexer)
                return fail(hr, "can't create WMV mux");
            // A measured frame duration wins; 0 means the analysis has none, and the task record's
            // value is used. With 0 measured and 400'000 recorded, the profile gets 400'000, which
            // is 40 ms or 25 frames per second.
            ReferenceTime frameDuration = r_.analysis.frameDuration != 0
                                              ? r_.analysis.frameDuration
                                              : task_.record().frameDuration;
            hr = BuildWmvProfile(s_.multiplexer.get(), plan_->audioBitrateBps, frameDuration,
                                 plan_->videoBitrateBps, plan_->outputWidth, plan_->outputHeight);
            if (failed(hr))
                return fail(hr, "can't configure WMV mux");
            break;
        }
        // Covers Avi, XvidAvi and DivxAvi, as well as any format value without a case of its own.
        default:
            hr = s_.builder->SetOutputFileName(MEDIASUBTYPE_Avi, path, &s_.multiplexer, nullptr);
            if (failed(hr) || !s_.multiplexer)
                return fail(hr, "can't create AVI mux");
            break;
    }
    // The two queries below depend on what the multiplexer offers, not on the format. One without
    // the interface is left at its defaults, and that does not fail the build.
    if (auto avi = query<IConfigAviMux>(s_.multiplexer))
        avi->SetOutputCompatibilityIndex(false);
    if (auto interleaving = query<IConfigInterleaving>(s_.multiplexer)) {
        interleaving->put_Mode(INTERLEAVE_FULL);
        // Reference times count units of 100 ns, so the interleave is 5 s and the preroll 0.75 s.
        // Both are passed by address and need to be variables.
        ReferenceTime interleave = 50'000'000, preroll = 7'500'000;
        interleaving->put_Interleaving(&interleave, &preroll);
    }
    return S_OK;
}

// The analyzer is the end of this graph: there is no multiplexer, post processor or plan.
HRESULT Builder::buildAnalysis() {
    HRESULT hr = CreateVideoAnalyzer(nullptr, &s_.analyzer);
    if (failed(hr))
        return fail(hr, "can't create video analyzer");
    hr = s_.graph->AddFilter(s_.analyzer.get(), "VideoAnalyzer");
    if (failed(hr))
        return fail(hr, "can't add video analyzer to graph");
    s_.analyzerControl = query<IVideoAnalyzerControl>(s_.analyzer);
    if (!s_.analyzerControl)
        return fail(E_NOINTERFACE, "can't get video analyzer interface");
    s_.analyzerControl->SetPreviewWindow(r_.previewWindow, kPreviewLayoutCentred);
    // Goes through the host, so the preferred splitters and decoders are tried before unrestricted
    // ones. If this fails, even the unrestricted attempt has failed, which is why the detail says
    // that the video cannot be decoded.
    hr = r_.host->RenderVideoPreferred(*s_.builder, nullptr, videoType_, s_.source.get(), nullptr,
                                       s_.analyzer.get());
    if (failed(hr))
        return fail(hr, "can't connect source to video analyzer", undecodableVideo());
    return S_OK;
}

// Fills the encoder slots and the names under which the encoders enter the graph; adding and
// connecting them is left to buildVideo and buildAudio. A slot left empty is a valid outcome and
// selects their route without an encoder.
HRESULT Builder::createEncoders() {
    auto f = OutputFormat(format());
    if (isFixedEncoderFormat()) {
        // XvidAvi and DivxAvi share one encoder filter. They differ in the graph name, in the
        // failure text and in the settings that configureVideoEncoder applies later.
        const char* moniker =
            f == OutputFormat::X264Mkv ? kX264EncoderMoniker : kXvidEncoderMoniker;
        const char* failure = f == OutputFormat::XvidAvi   ? "can't create xvid encoder"
                              : f == OutputFormat::DivxAvi ? "can't create divx encoder"
                                                           : "can't create x264 encoder";
        videoEncoderName_ = f == OutputFormat::XvidAvi   ? kXvidEncoderGraphName
                            : f == OutputFormat::DivxAvi ? kDivxEncoderGraphName
                                                         : kX264EncoderGraphName;
        HRESULT hr = CreateFilterFromDisplayName(moniker, &s_.videoEncoder);
        if (failed(hr))
            return fail(hr, failure);
        // Whether the audio passes through decides whether an MP3 encoder is needed; a missing
        // MP3 encoder fails even a task without audio.
        auto switches = passthroughSwitchesFor(settings_, format());
        // A format without passthrough switches counts as one that does not pass audio through, so
        // it needs the encoder.
        if (!switches || !IsPassthroughAudio(task_.record().audioSubtype, *switches)) {
            audioEncoderName_ = kMp3EncoderGraphName;
            hr = CreateFilterFromDisplayName(kLameEncoderMoniker, &s_.audioEncoder);
            if (failed(hr))
                return fail(hr, "can't create lame encoder");
        }
        return S_OK;
    }
    if (f == OutputFormat::Avi || f == OutputFormat::Mkv) {
        // All three conditions must hold, or the slot stays empty. The filter is the one the plan
        // already holds, not a new instance, so the settings the user made on it take effect in
        // the conversion.
        if (plan_->videoRoute == VideoRoute::UserEncoder && plan_->videoEncoder &&
            plan_->videoEncoder->filter) {
            s_.videoEncoder = plan_->videoEncoder->filter;
            videoEncoderName_ = plan_->videoEncoder->graphName;
        }
        if (plan_->audioRoute == AudioRoute::UserEncoder && plan_->audioEncoder &&
            plan_->audioEncoder->filter) {
            s_.audioEncoder = plan_->audioEncoder->filter;
            audioEncoderName_ = plan_->audioEncoder->graphName;
        }
    }
    return S_OK;
}

// Connects source, post processor and multiplexer in a single call, with the post processor as the
// intermediate filter. The host's preference is Any here, so automatic connection may insert any
// filter, even a decoder, and still report success; checkPassthroughType looks for that
// afterwards.
HRESULT Builder::buildVideoPassthrough() {
    HRESULT hr = s_.graph->AddFilter(s_.videoPostProcessor.get(), "Video PostProcessor");
    if (failed(hr))
        return fail(hr, "can't add video post processor to graph");
    hr = s_.builder->RenderStream(nullptr, videoType_, s_.source.get(), s_.videoPostProcessor.get(),
                                  s_.multiplexer.get());
    if (failed(hr))
        return fail(hr, "can't connect source to video post processor to mux",
                    "The video, " + describeVideoSubtype(task_.record().videoSubtype) +
                        ", cannot be passed through unchanged into " + containerName() + ".");
    return checkPassthroughType();
}

// Compares what arrives at the post processor with what the source holds. When the input pin or
// its connected type cannot be read there is nothing to compare, and the passthrough is accepted.
HRESULT Builder::checkPassthroughType() {
    RefPtr<IPin> input;
    // The false asks for the pin whether or not it is connected; after a successful render the
    // input is already connected and a search among unconnected pins would miss it.
    if (failed(s_.builder->FindPin(s_.videoPostProcessor.get(), PinDirection::Input, nullptr,
                                   nullptr, false, 0, &input)) ||
        !input)
        return S_OK;
    MediaType arriving;
    if (failed(input->ConnectionMediaType(&arriving)))
        return S_OK;
    // Decoded pictures where the source holds compressed video: a decoder was put in between.
    const Guid& held = task_.record().videoSubtype;
    // Both halves are needed. Compressed video that arrives as decoded pictures fails, while a
    // source that already holds decoded pictures passes, because there they are the unchanged
    // video.
    if (isDecodedPictureSubtype(arriving.subType) && !isDecodedPictureSubtype(held)) {
        return fail(VFW_E_TYPE_NOT_ACCEPTED, "can't connect source to video post processor to mux",
                    "The video, " + describeVideoSubtype(held) +
                        ", cannot be passed through unchanged into " + containerName() + ".");
    }
    return S_OK;
}

// Connects the source to the video processor and from there, with or without an encoder, through
// the post processor to the multiplexer. The preferred filter lists apply to the first connection,
// where the decoder is chosen; the later ones run under Any.
HRESULT Builder::buildVideo() {
    HRESULT hr = CreateVideoProcessor(nullptr, &s_.videoProcessor);
    if (failed(hr))
        return fail(hr, "can't create video processor");
    s_.videoProcessorControl = query<IVideoProcessorControl>(s_.videoProcessor);
    if (!s_.videoProcessorControl)
        return fail(E_NOINTERFACE, "can't get video processor interface");

    // The options; their results do not matter (the values are in range by construction).
    const TaskRecord& t = task_.record();
    IVideoProcessorControl& vp = *s_.videoProcessorControl;
    vp.SetPreviewWindow(r_.previewWindow, kPreviewLayoutCentred);
    vp.SetSizeConstraint(sizeConstraintFor(settings_));
    vp.SetOutputResolution(settings_.outputResolution);
    // A task option of 0 leaves the choice to the analysis, and any other value overrides it. The
    // interlacing below follows the same rule: option 0 with an analysed value of 2 passes 2,
    // option 1 passes 1 whatever was analysed.
    vp.SetInputAspect(t.aspectOption != 0 ? t.aspectOption : uint32_t(r_.analysis.inputAspect));
    // The rectangle is optional; without one the processor gets null. The pointer leads into the
    // request, which lives throughout the build.
    vp.SetPictureBorder(t.borderOption,
                        r_.analysis.pictureRect ? &*r_.analysis.pictureRect : nullptr);
    vp.SetInterlacing(t.interlaceOption != 0 ? t.interlaceOption
                                             : uint32_t(r_.analysis.interlacing));
    vp.SetFrameDuration(r_.analysis.frameDuration);

    hr = s_.graph->AddFilter(s_.videoProcessor.get(), "VideoProcessor");
    if (failed(hr))
        return fail(hr, "can't add video processor to graph");
    hr = r_.host->RenderVideoPreferred(*s_.builder, nullptr, videoType_, s_.source.get(), nullptr,
                                       s_.videoProcessor.get());
    if (failed(hr))
        return fail(hr, "can't connect source to video processor", undecodableVideo());

    // With an encoder each link is made by its own call, so the encoder can be configured between
    // its input and output connections and a failure names the link that broke.
    if (s_.videoEncoder) {
        hr = s_.graph->AddFilter(s_.videoEncoder.get(), videoEncoderName_);
        if (failed(hr))
            return fail(hr, "can't add video encoder to graph");
        hr = s_.builder->RenderStream(nullptr, nullptr, s_.videoProcessor.get(), nullptr,
                                      s_.videoEncoder.get());
        if (failed(hr))
            return fail(hr, "can't connect video processor to video encoder");
        // Keep this between the two connections: the encoder has its input by now, but its output
        // is not yet tied to the post processor.
        hr = configureVideoEncoder();
        if (failed(hr))
            return hr;
        hr = s_.graph->AddFilter(s_.videoPostProcessor.get(), "Video PostProcessor");
        if (failed(hr))
            return fail(hr, "can't add video post processor to graph");
        hr = s_.builder->RenderStream(nullptr, nullptr, s_.videoEncoder.get(), nullptr,
                                      s_.videoPostProcessor.get());
        if (failed(hr))
            return fail(hr, "can't connect video encoder to video post processor");
        hr = s_.builder->RenderStream(nullptr, nullptr, s_.videoPostProcessor.get(), nullptr,
                                      s_.multiplexer.get());
        if (failed(hr))
            return fail(hr, "can't connect video post processor to mux");
        return S_OK;
    }
    // Without an encoder the processor's output goes on as it is. The post processor is the
    // intermediate filter, so one call makes both links.
    hr = s_.graph->AddFilter(s_.videoPostProcessor.get(), "Video PostProcessor");
    if (failed(hr))
        return fail(hr, "can't add video post processor to graph");
    hr = s_.builder->RenderStream(nullptr, nullptr, s_.videoProcessor.get(),
                                  s_.videoPostProcessor.get(), s_.multiplexer.get());
    if (failed(hr))
        return fail(hr, "can't connect video processor to video post processor to mux");
    return S_OK;
}

// Applies the planned bitrate to the encoders of the fixed formats. The case is chosen by format
// and not by filter, since XvidAvi and DivxAvi use the same filter with different settings.
HRESULT Builder::configureVideoEncoder() {
    IBaseFilter* encoder = s_.videoEncoder.get();
    uint32_t bitrate = plan_->videoBitrateBps;
    HRESULT hr = S_OK;
    switch (OutputFormat(format())) {
        case OutputFormat::XvidAvi:
            hr = ConfigureXvidEncoder(encoder, bitrate);
            if (failed(hr))
                return fail(hr, "can't configure xvid encoder");
            break;
        case OutputFormat::X264Mkv:
            hr = ConfigureX264Encoder(encoder, bitrate);
            if (failed(hr))
                return fail(hr, "can't configure x264 encoder");
            break;
        case OutputFormat::DivxAvi:
            hr = ConfigureDivxEncoder(encoder, bitrate);
            if (failed(hr))
                return fail(hr, "can't configure divx encoder");
            break;
        default:  // AVI and MKV keep the user's own encoder settings
            break;
    }
    return S_OK;
}

// Connects the audio either through an encoder or directly to the post processor and multiplexer.
// It names no media type when it renders from the source, so the video has to be connected first
// to have its pin out of the way; build() keeps that order.
HRESULT Builder::buildAudio() {
    HRESULT hr = CreatePostProcessor(nullptr, &s_.audioPostProcessor,
                                     makePostProcessorKind(plan_->muxKind, StreamKind::Audio));
    if (failed(hr))
        return fail(hr, "can't create audio post processor");
    if (s_.audioEncoder) {
        hr = s_.graph->AddFilter(s_.audioEncoder.get(), audioEncoderName_);
        if (failed(hr))
            return fail(hr, "can't add audio encoder to graph");
        hr = r_.host->RenderAudioPreferred(*s_.builder, nullptr, nullptr, s_.source.get(), nullptr,
                                           s_.audioEncoder.get());
        if (failed(hr))
            return fail(hr, "can't connect source to audio encoder");
        // An encoder from the plan keeps the user's settings. Only the MP3 encoder that
        // createEncoders made itself gets the planned bitrate, after its input is connected and
        // before its output is.
        if (isFixedEncoderFormat()) {
            hr = ConfigureLameEncoder(s_.audioEncoder.get(), plan_->audioBitrateBps);
            if (failed(hr))
                return fail(hr, "can't configure lame encoder");
        }
        hr = s_.graph->AddFilter(s_.audioPostProcessor.get(), "Audio PostProcessor");
        if (failed(hr))
            return fail(hr, "can't add audio post processor to graph");
        hr = s_.builder->RenderStream(nullptr, nullptr, s_.audioEncoder.get(),
                                      s_.audioPostProcessor.get(), s_.multiplexer.get());
        if (failed(hr))
            return fail(hr, "can't connect audio encoder to audio post processor to mux");
        return S_OK;
    }
    hr = s_.graph->AddFilter(s_.audioPostProcessor.get(), "Audio PostProcessor");
    if (failed(hr))
        return fail(hr, "can't add audio post processor to graph");
    // Runs under Any, since no host call surrounds it; RenderVideoPreferred has reset the
    // preference by the time audio is built.
    hr = s_.builder->RenderStream(nullptr, nullptr, s_.source.get(), s_.audioPostProcessor.get(),
                                  s_.multiplexer.get());
    if (failed(hr))
        return fail(hr, "can't connect source to audio post processor to mux");
    return S_OK;
}

// One Generic PostProcessor per unconnected output of `filter`, each carried to the
// multiplexer. Nothing here fails the task. Returns true when it went through the outputs.
bool Builder::carryStreamsOf(IBaseFilter* filter) {
    IGraphBuilder& graph = *s_.graph;
    int counter = 0;
    RefPtr<IPin> output;
    while (succeeded(s_.builder->FindPin(filter, PinDirection::Output, nullptr, nullptr, true,
                                         counter, &output)) &&
           output) {
        RefPtr<IBaseFilter> generic;
        // A stream is carried by linking output, post processor and multiplexer pin to pin with
        // ConnectDirect, so no other filter can slip in between.
        if (failed(CreatePostProcessor(
                nullptr, &generic,
                makePostProcessorKind(MuxKind::Matroska, StreamKind::Generic))) ||
            failed(graph.AddFilter(generic.get(), "Generic PostProcessor")))
            return false;
        RefPtr<IPin> input;
        if (failed(s_.builder->FindPin(generic.get(), PinDirection::Input, nullptr, nullptr, true,
                                       0, &input)) ||
            !input) {
            // From here on each early exit has to take the post processor out again, or it would
            // stay in the graph without a complete path to the multiplexer.
            graph.RemoveFilter(generic.get());
            return false;
        }
        if (failed(graph.ConnectDirect(output.get(), input.get(), nullptr))) {
            graph.RemoveFilter(generic.get());
            return false;
        }
        // Done as soon as the output is connected; for pins not named "Subtitle" the call returns
        // without effect.
        EnableSubtitleStream(output.get());
        RefPtr<IPin> genericOut, muxIn;
        if (failed(s_.builder->FindPin(generic.get(), PinDirection::Output, nullptr, nullptr, true,
                                       0, &genericOut)) ||
            !genericOut ||
            failed(s_.builder->FindPin(s_.multiplexer.get(), PinDirection::Input, nullptr, nullptr,
                                       true, 0, &muxIn)) ||
            !muxIn) {
            graph.RemoveFilter(generic.get());
            return false;
        }
        // Unlike the failures above, a refusal by the multiplexer concerns this stream alone: its
        // post processor is removed and the loop goes on.
        if (failed(graph.ConnectDirect(genericOut.get(), muxIn.get(), nullptr)))
            graph.RemoveFilter(generic.get());
        // The index counts among the pins still unconnected, as the stream list shrinks.
        ++counter;
        // Drops the reference before the variable is filled again, and makes a search that leaves
        // it unset end the loop.
        output = nullptr;
    }
    return true;
}

// Tries the source's own outputs, then those of one filter found downstream of it. With a source
// that delivers a byte stream, that filter is the splitter, whose spare outputs hold the further
// audio and subtitle streams. The results are ignored because these streams are optional.
void Builder::carryFurtherStreams() {
    carryStreamsOf(s_.source.get());
    RefPtr<Unknown> next;
    if (succeeded(s_.builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, s_.source.get(),
                                            typeid(IBaseFilter), &next)) &&
        next) {
        if (RefPtr<IBaseFilter> downstream = query<IBaseFilter>(next))
            carryStreamsOf(downstream.get());
    }
}

}  // namespace

// The Builder lives just for this call. Both modes need settings, task and host in the request; a
// conversion also needs output, videoItem and audioItem, which are dereferenced without a check.
BuildResult buildGraph(const BuildRequest& request, GraphSlots& slots) {
    return Builder(request, slots).run();
}

// Composes the profile text and hands it to the multiplexer, which must offer IConfigAsfWriter;
// otherwise the result is E_NOINTERFACE. The frame duration must not be negative, because the cast
// to unsigned would turn -1 into 18446744073709551615.
HRESULT BuildWmvProfile(IBaseFilter* multiplexer, uint32_t audioBitrate,
                        ReferenceTime frameDuration, uint32_t videoBitrate, uint32_t width,
                        uint32_t height) {
    RefPtr<IConfigAsfWriter> writer = query<IConfigAsfWriter>(multiplexer);
    if (!writer)
        return E_NOINTERFACE;
    std::string profile =
        buildWmvProfileText(audioBitrate, uint64_t(frameDuration), videoBitrate, width, height);
    return writer->ConfigureFilterUsingProfile(profile);
}

// Enables the first subtitle or text stream behind a pin named "Subtitle", in any letter case,
// unless one is enabled already. It reports nothing: a null pin, a pin of another name or a filter
// without stream selection is left as it was.
void EnableSubtitleStream(IPin* pin) {
    PinInfo info;
    if (!pin || failed(pin->QueryPinInfo(&info)) || strcasecmp(info.name.c_str(), "Subtitle") != 0)
        return;
    // The choice is the filter's; a splitter may also answer it on the pin itself.
    RefPtr<IAMStreamSelect> select = query<IAMStreamSelect>(info.filter);
    if (!select)
        select = query<IAMStreamSelect>(pin);
    if (!select)
        return;
    uint32_t count = 0;
    if (failed(select->Count(&count)))
        return;
    std::optional<uint32_t> first;
    for (uint32_t i = 0; i < count; ++i) {
        MediaType type;
        uint32_t flags = 0;
        // An entry that cannot be read is skipped, so the ones after it still count.
        if (failed(select->Info(i, &type, &flags, nullptr, nullptr, nullptr)))
            continue;
        bool subtitle = type.majorType == MEDIATYPE_Subtitle || type.majorType == MEDIATYPE_Text;
        if (!subtitle)
            continue;
        // An enabled subtitle stream is an existing choice and is kept, even when an earlier one
        // was noted in first.
        if (flags & AMSTREAMSELECTINFO_ENABLED)
            return;
        if (!first)
            first = i;
    }
    // The optional tells "none found" from index 0, which is a valid stream. With video, audio and
    // two disabled subtitle streams at 0 to 3, first is 2 and stream 2 is enabled.
    if (first)
        select->Enable(*first, AMSTREAMSELECTENABLE_ENABLE);
}

}  // namespace tessaly
