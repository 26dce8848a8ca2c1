// GraphBuilderHost: the graph-builder callback attached to every graph the engine (and the
// player) builds. While a render call is in progress it vetoes candidate filters that do not
// belong to the current FilterPreference; between render calls the preference is Any, so every
// other connection is unrestricted.
//
// Ownership: the host is a member of its window (or engine) and outlives every graph it is
// attached to. It starts with one reference that it never gives up, so a graph releasing its
// site never destroys it; the owner must release its graphs before the host is destroyed.
//
// Threads: everything runs on the thread that builds the graphs (the render calls, and the
// graph's SelectedFilter/CreatedFilter calls made inside them); the preference needs no lock.
#pragma once

#include <functional>

#include "engine/FilterPreference.h"
#include "mediakit/CaptureGraphBuilder.h"
#include "mediakit/GraphInterfaces.h"

namespace tessaly {

class TraceLog;

class GraphBuilderHost : public IAMGraphBuilderCallback {
  public:
    // Retry traces go to `log` (the process-wide log when null); they are written only while it
    // is open.
    explicit GraphBuilderHost(TraceLog* log = nullptr);
    ~GraphBuilderHost() override;

    FilterPreference preference() const { return preference_; }
    void setPreference(FilterPreference preference) { preference_ = preference; }

    // Resets the preference to Any and sets this host as the graph's site (IObjectWithSite).
    // E_POINTER for a null graph, E_NOINTERFACE when it has no site, else SetSite's result.
    HRESULT AttachToGraph(Unknown* graph);

    // IAMGraphBuilderCallback. SelectedFilter: S_OK accepts the candidate, E_FAIL refuses it (a
    // null moniker, and every candidate under Any, is accepted; a candidate whose display name
    // or friendly name cannot be read is refused under the other preferences).
    HRESULT SelectedFilter(IMoniker* moniker) override;
    // Created filters are never refused: always S_OK.
    HRESULT CreatedFilter(IBaseFilter* filter) override;

    // One attempt of a render call (RenderStream of the capture graph builder, or any other
    // connection attempt that goes through intelligent connection under this host).
    using RenderAttempt = std::function<HRESULT()>;

    // Video: first under PreferredSplittersAndDecoders; on failure a trace "can't use preferred
    // video splitters and decoders" and a retry under PreferredDecoders; on failure a trace
    // "can't use preferred video decoders" and a last, unrestricted attempt. Returns the code of
    // the last attempt; the preference is Any afterwards. A failed attempt leaves the graph as
    // the builder left it (the builder removes what it added).
    HRESULT RenderVideoPreferred(const RenderAttempt& attempt);
    // Audio: first under PreferredSplittersAndDecoders; on failure a trace "can't use preferred
    // audio decoders" and an unrestricted retry. Returns the code of the last attempt.
    HRESULT RenderAudioPreferred(const RenderAttempt& attempt);

    // The same around builder.RenderStream(category, type, source, intermediate, sink).
    HRESULT RenderVideoPreferred(CaptureGraphBuilder& builder, const Guid* category,
                                 const Guid* type, Unknown* source, IBaseFilter* intermediate,
                                 IBaseFilter* sink);
    HRESULT RenderAudioPreferred(CaptureGraphBuilder& builder, const Guid* category,
                                 const Guid* type, Unknown* source, IBaseFilter* intermediate,
                                 IBaseFilter* sink);

    // Answers only Unknown and IAMGraphBuilderCallback.
    Unknown* getInterface(const std::type_info& iid) override;

  private:
    void traceRetry(const char* message, HRESULT hr);

    TraceLog* log_;
    FilterPreference preference_ = FilterPreference::Any;
};

}  // namespace tessaly
