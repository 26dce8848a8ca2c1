// FilterGraph: holds the filters of one media graph and drives them together.
//
// - Membership: AddFilter (unique names), RemoveFilter (disconnects first; only while the graph
//   is stopped, VFW_E_NOT_STOPPED otherwise), EnumFilters (in the order added), FindFilterByName.
// - Connection: ConnectDirect (exactly two pins, both of filters in the graph, graph stopped),
//   Connect and Render (intelligent connection, IntelligentConnector.h: registered filters whose
//   input types match, best merit first, each offered to the builder callback set with
//   IObjectWithSite::SetSite — SelectedFilter may veto before creation, CreatedFilter is told
//   after — then created, added, connected; everything a failed attempt added is removed again),
//   RenderFile, AddSourceFilter (the registered "File Source (Async.)", CLSID_AsyncReader, loads
//   the file; VFW_E_CANNOT_LOAD_SOURCE_FILTER when none is registered, else Load's failure),
//   ReconnectEx (a refused new type restores the previous connection).
// - Control: Run/Pause/Stop/StopWhenReady/GetState, calling the filters downstream first (so a
//   filter starts only after everything it delivers to has started, and stops only after the
//   filters it delivers to have released their buffers). Run from Stopped pauses first. Stop
//   returns when every streaming thread has ended. A filter failing a state change stops the
//   graph and its code is returned.
// - Clock: chosen when the graph leaves Stopped: the clock of a filter that offers one
//   (IReferenceClock), else a SystemClock; SetSyncSource (only while stopped) replaces that
//   choice, and SetSyncSource(null) runs the graph without a clock, as fast as the filters allow.
//   Stream time 0 is set a few milliseconds after Run on the clock; after a pause the stream time
//   goes on, after a stop or a seek it starts at 0 again.
// - Events: filters notify through IMediaEventSink (GraphEventQueue.h); EC_COMPLETE reaches the
//   application once every renderer of the graph (a filter with a connected input and no output
//   pins, counted at Run from Stopped and again at each seek) has reported it; every other code is
//   passed on as it comes, except stream errors and completions that come while the graph stops
//   or is stopped. IMediaEventEx reads the queue and sets a notify callback.
// - Seeking: IMediaSeeking and IMediaPosition of the graph are answered by the renderers'
//   (the longest duration, the earliest current position, else the stream time while the graph
//   runs); setting a position on a running or paused graph pauses it, lets the first renderer
//   chain that accepts the call seek (the filter upstream that seeks flushes all its streams),
//   starts the EC_COMPLETE count afresh and runs again if it was running. Rate 1 only.
//
// Threads: every operation is called on the one thread that controls the graph, except event
// notification (any thread), GetEvent and GetState. The graph holds one reference on each filter
// and on its site; it stops, disconnects and releases all of them when it is destroyed (connected
// pins hold references on each other's filters, so the graph breaks those cycles).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/GraphInterfaces.h"
#include "mediakit/Seeking.h"

namespace tessaly {

class FilterRegistry;

class FilterGraph : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaFilter,
                    public IMediaEventEx,
                    public IMediaEventSink,
                    public IMediaSeeking,
                    public IMediaPosition,
                    public IObjectWithSite {
  public:
    // A graph whose intelligent connection draws on `registry` (default: the process-wide one).
    static RefPtr<FilterGraph> create(FilterRegistry* registry = nullptr);

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, const std::string& name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    std::vector<RefPtr<IBaseFilter>> EnumFilters() override;
    HRESULT FindFilterByName(const std::string& name, RefPtr<IBaseFilter>* filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* type) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT ReconnectEx(IPin* pin, const MediaType* type) override;
    IMediaEventSink* eventSink() override { return this; }

    // IGraphBuilder
    HRESULT Connect(IPin* output, IPin* input) override;
    HRESULT Render(IPin* output) override;
    HRESULT RenderFile(const std::string& path) override;
    HRESULT AddSourceFilter(const std::string& path, const std::string& name,
                            RefPtr<IBaseFilter>* filter) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT StopWhenReady() override;
    HRESULT GetState(uint32_t timeoutMs, FilterState* state) override;

    // IMediaFilter
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(RefPtr<IReferenceClock>* clock) override;

    // IMediaEventEx
    HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs) override;
    HRESULT FreeEventParams(long code, intptr_t param1, intptr_t param2) override;
    HRESULT SetNotifyCallback(std::function<void()> callback) override;

    // IMediaEventSink
    HRESULT Notify(long code, intptr_t param1, intptr_t param2) override;

    // IMediaSeeking
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT CheckCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid& format) override;
    HRESULT QueryPreferredFormat(Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT IsUsingTimeFormat(const Guid& format) override;
    HRESULT SetTimeFormat(const Guid& format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT ConvertTimeFormat(int64_t* target, const Guid* targetFormat, int64_t source,
                              const Guid* sourceFormat) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop,
                         uint32_t stopFlags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    // IMediaPosition
    HRESULT get_Duration(double* seconds) override;
    HRESULT put_CurrentPosition(double seconds) override;
    HRESULT get_CurrentPosition(double* seconds) override;
    HRESULT get_StopTime(double* seconds) override;
    HRESULT put_StopTime(double seconds) override;
    HRESULT get_PrerollTime(double* seconds) override;
    HRESULT put_PrerollTime(double seconds) override;
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT CanSeekForward(long* yes) override;
    HRESULT CanSeekBackward(long* yes) override;

    // IObjectWithSite: the site is the builder callback (IAMGraphBuilderCallback). The graph
    // holds a reference on the site until it is replaced or the graph is destroyed.
    HRESULT SetSite(Unknown* site) override;
    HRESULT GetSite(RefPtr<Unknown>* site) override;

    // The renderers as counted for EC_COMPLETE: filters with at least one connected input pin
    // and no output pins.
    std::vector<RefPtr<IBaseFilter>> renderers();
    // The registry intelligent connection draws on.
    FilterRegistry* registry() const;

  protected:
    explicit FilterGraph(FilterRegistry* registry);
    ~FilterGraph() override;

  private:
    struct Impl;
    Impl* impl_;
};

// Creates a graph on the process-wide registry and hands out its IGraphBuilder (query it for the
// other interfaces). E_POINTER when `graph` is null.
HRESULT createFilterGraph(RefPtr<IGraphBuilder>* graph);

}  // namespace tessaly
