/*
 * Steers which filters automatic connection may insert, by switching one preference around render
 * attempts. The RenderVideoPreferred and RenderAudioPreferred calls set preference_ and run the
 * attempt; the graph calls back into SelectedFilter during it, which reads that same field. Each
 * failure is traced before a looser attempt follows. The steering takes effect in graphs that were
 * passed to AttachToGraph beforehand.
 */
#include "engine/GraphBuilderHost.h"

#include <string>

#include "tracelog/TraceLog.h"

namespace tessaly {

GraphBuilderHost::GraphBuilderHost(TraceLog* log) : log_(log ? log : &TraceLog::instance()) {}

GraphBuilderHost::~GraphBuilderHost() = default;

Unknown* GraphBuilderHost::getInterface(const std::type_info& iid) {
    if (iid == typeid(IAMGraphBuilderCallback) || iid == typeid(Unknown))
        return this;
    return nullptr;
}

HRESULT GraphBuilderHost::AttachToGraph(Unknown* graph) {
    // Reset before the checks, so a failed attach also leaves no restriction behind.
    preference_ = FilterPreference::Any;
    if (!graph)
        return E_POINTER;
    RefPtr<IObjectWithSite> site = query<IObjectWithSite>(graph);
    if (!site)
        return E_NOINTERFACE;
    return site->SetSite(static_cast<IAMGraphBuilderCallback*>(this));
}

HRESULT GraphBuilderHost::SelectedFilter(IMoniker* moniker) {
    if (!moniker)
        return S_OK;
    FilterPreference p = preference_;
    switch (p) {
        case FilterPreference::PreferredSplittersAndDecoders:
        case FilterPreference::PreferredDecoders:
        case FilterPreference::PlaybackSplittersAndDecoders:
        case FilterPreference::PlaybackDecoders:
            break;
        // Any and values outside the enum accept at once, without reading a name from the moniker.
        default:
            return S_OK;
    }
    std::string displayName;
    if (failed(moniker->GetDisplayName(&displayName)))
        return E_FAIL;
    std::string lowerDisplay = lowerAscii(displayName);
    bool byDisplayName = p == FilterPreference::PreferredSplittersAndDecoders ||
                         p == FilterPreference::PlaybackSplittersAndDecoders;
    // The AVI splitter is taken by its display name alone, without reading its property bag.
    if (byDisplayName && lowerDisplay == kAviSplitterDisplayNameLower)
        return S_OK;
    // Read after the AVI splitter test, so that splitter passes even when its friendly name cannot
    // be read.
    std::string friendlyName;
    if (failed(moniker->ReadProperty("FriendlyName", &friendlyName)))
        return E_FAIL;
    return acceptsCandidate(p, lowerDisplay, lowerAscii(friendlyName)) ? S_OK : E_FAIL;
}

HRESULT GraphBuilderHost::CreatedFilter(IBaseFilter*) {
    return S_OK;
}

void GraphBuilderHost::traceRetry(const char* message, HRESULT hr) {
    // Held from the IsOpen test to the flush, so both see the log in the same state.
    TraceLog::Scope lock(*log_);
    if (!log_->IsOpen())
        return;
    // The message stands inside a quoted attribute, hence the escaping; E_FAIL is written as
    // "0x80004005".
    log_->WriteElement("Trace", "context=\"StartConvert\" error=\"%s\" hresult=\"0x%.8X\"",
                       TraceLog::Escape(message).c_str(), uint32_t(hr));
    log_->Flush();
}

HRESULT GraphBuilderHost::RenderVideoPreferred(const RenderAttempt& attempt) {
    preference_ = FilterPreference::PreferredSplittersAndDecoders;
    HRESULT hr = attempt();
    if (failed(hr)) {
        traceRetry("can't use preferred video splitters and decoders", hr);
        preference_ = FilterPreference::PreferredDecoders;
        hr = attempt();
    }
    // Needed on both paths: success must not leave a restriction for later connections, and the
    // last attempt has to run unrestricted.
    preference_ = FilterPreference::Any;
    if (failed(hr)) {
        traceRetry("can't use preferred video decoders", hr);
        hr = attempt();
    }
    return hr;
}

HRESULT GraphBuilderHost::RenderAudioPreferred(const RenderAttempt& attempt) {
    preference_ = FilterPreference::PreferredSplittersAndDecoders;
    HRESULT hr = attempt();
    // Reset before the result is examined, so the retry is unrestricted and a success leaves Any
    // behind as well.
    preference_ = FilterPreference::Any;
    if (failed(hr)) {
        traceRetry("can't use preferred audio decoders", hr);
        hr = attempt();
    }
    return hr;
}

HRESULT GraphBuilderHost::RenderVideoPreferred(CaptureGraphBuilder& builder, const Guid* category,
                                               const Guid* type, Unknown* source,
                                               IBaseFilter* intermediate, IBaseFilter* sink) {
    // Capturing by reference is enough, because every attempt runs before this call returns.
    return RenderVideoPreferred(
        [&] { return builder.RenderStream(category, type, source, intermediate, sink); });
}

HRESULT GraphBuilderHost::RenderAudioPreferred(CaptureGraphBuilder& builder, const Guid* category,
                                               const Guid* type, Unknown* source,
                                               IBaseFilter* intermediate, IBaseFilter* sink) {
    return RenderAudioPreferred(
        [&] { return builder.RenderStream(category, type, source, intermediate, sink); });
}

}  // namespace tessaly
