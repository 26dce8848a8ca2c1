/*
 * Holds a set of uniquely named filters, connects their pins and moves them together between
 * stopped, paused and running. The shared state sits in one Impl: the member list under
 * membersMutex, the clock, the stream time and the events. New connections are refused unless the
 * graph is stopped, and intelligent ones are left to an IntelligentConnector made for each call.
 * Pause chooses the clock, Run pauses first if needed and then fixes the clock time of stream time
 * 0, and Stop resets both for the next start. State changes visit filters downstream first, so
 * receivers are ready before their senders.
 */
#include "mediakit/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "mediakit/ComponentInterfaces.h"
#include "mediakit/EventCodes.h"
#include "mediakit/FilterGraphImpl.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"
#include "mediakit/IntelligentConnector.h"
#include "mediakit/SystemClock.h"

namespace tessaly {

namespace {

// Stream time 0 lies this far after Run on the clock, so that every filter has been told to run
// before its first sample is due.
constexpr ReferenceTime kRunDelay = 10 * kUnitsPerMillisecond;

// How long StopWhenReady lets the renderers take to show their first sample.
constexpr uint32_t kStopWhenReadyWaitMs = 5000;

// Pads to at least four digits: "Filter" and 1 give "Filter 0001", and 10000 simply takes five.
// Even the longest int fits the buffer with its space and terminator.
std::string nameWithNumber(const std::string& name, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " %04d", number);
    return name + suffix;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Impl

std::vector<RefPtr<IBaseFilter>> FilterGraph::Impl::filters() const {
    // Returns a copy, so callers can call into filters, or remove them, without holding the lock
    // or upsetting their own loop. The copied references keep the filters alive meanwhile.
    std::lock_guard lock(membersMutex);
    std::vector<RefPtr<IBaseFilter>> result;
    result.reserve(members.size());
    for (const Member& m : members)
        result.push_back(m.filter);
    return result;
}

bool FilterGraph::Impl::contains(IBaseFilter* filter) const {
    std::lock_guard lock(membersMutex);
    return std::any_of(members.begin(), members.end(),
                       [&](const Member& m) { return m.filter.get() == filter; });
}

std::vector<RefPtr<IBaseFilter>> FilterGraph::Impl::downstreamFirst() const {
    std::vector<RefPtr<IBaseFilter>> all = filters();
    std::vector<RefPtr<IBaseFilter>> ordered;
    std::set<IBaseFilter*> visited;
    // Depth first over the output connections; a filter is placed after everything downstream.
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* filter) {
        // Marking a filter before descending also ends the recursion if the connections form a
        // loop.
        if (!visited.insert(filter).second)
            return;
        for (const RefPtr<IBaseFilter>& next : downstreamOf(filter))
            visit(next.get());
        // Placed after the recursive calls, which gives the order: for source, decoder, renderer
        // the result is renderer, decoder, source, whichever of them is visited first.
        ordered.emplace_back(filter);
    };
    for (const RefPtr<IBaseFilter>& filter : all)
        visit(filter.get());
    // Filters outside the graph that are connected to it are left alone.
    std::vector<RefPtr<IBaseFilter>> result;
    for (RefPtr<IBaseFilter>& filter : ordered) {
        bool member = std::any_of(all.begin(), all.end(),
                                  [&](const RefPtr<IBaseFilter>& f) { return f == filter; });
        if (member)
            result.push_back(std::move(filter));
    }
    return result;
}

ReferenceTime FilterGraph::Impl::clockTime() const {
    return clock ? clock->GetTime() : 0;
}

ReferenceTime FilterGraph::Impl::streamTime() const {
    if (!clock)
        return 0;
    switch (state.load()) {
        case FilterState::Running:
            // Run sets streamStart a little ahead of the clock, so the difference is negative
            // until kRunDelay has passed; stream time reads 0 until then.
            return std::max<ReferenceTime>(0, clock->GetTime() - streamStart);
        case FilterState::Paused:
            // Measured up to pausedAt and not to the clock, so stream time stands still during a
            // pause. After a pause from Stopped, freshStreamTime is set and pausedAt does not
            // belong to this stream, hence 0.
            return freshStreamTime ? 0 : std::max<ReferenceTime>(0, pausedAt - streamStart);
        case FilterState::Stopped:
            return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Life

RefPtr<FilterGraph> FilterGraph::create(FilterRegistry* registry) {
    return RefPtr<FilterGraph>::adopt(
        new FilterGraph(registry ? registry : &FilterRegistry::instance()));
}

HRESULT createFilterGraph(RefPtr<IGraphBuilder>* graph) {
    if (!graph)
        return E_POINTER;
    *graph = FilterGraph::create();
    return S_OK;
}

FilterGraph::FilterGraph(FilterRegistry* registry) : impl_(new Impl(registry)) {}

FilterGraph::~FilterGraph() {
    // The filters have to stop before their pins are disconnected below. Clearing the callback
    // next keeps the teardown from calling into the application.
    Stop();
    impl_->events.setCallback({});
    // Connected pins hold references on their peers' filters: break every connection, or the
    // filters would keep each other alive.
    std::vector<RefPtr<IBaseFilter>> filters = impl_->filters();
    for (const RefPtr<IBaseFilter>& filter : filters)
        for (const RefPtr<IPin>& pin : filter->EnumPins())
            disconnectBoth(pin.get());
    // Filters keep only a bare pointer to their graph. One that is still referenced elsewhere must
    // drop it before the graph is gone.
    for (const RefPtr<IBaseFilter>& filter : filters)
        filter->JoinFilterGraph(nullptr, {});
    {
        std::lock_guard lock(impl_->membersMutex);
        // The local `filters` still holds references, so no filter is destroyed while the lock is
        // held.
        impl_->members.clear();
    }
    delete impl_;
}

FilterRegistry* FilterGraph::registry() const {
    return impl_->registry;
}

// ---------------------------------------------------------------------------------------------
// Membership

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const std::string& name) {
    if (!filter)
        return E_POINTER;
    if (impl_->contains(filter))
        return E_INVALIDARG;
    std::string base = name.empty() ? std::string("Filter") : name;
    std::string unique = base;
    HRESULT result = S_OK;
    {
        std::lock_guard lock(impl_->membersMutex);
        auto taken = [&](const std::string& candidate) {
            return std::any_of(impl_->members.begin(), impl_->members.end(),
                               [&](const Impl::Member& m) { return m.name == candidate; });
        };
        // Tries numbers from 1 until a name is free: with "Tee" and "Tee 0001" present, another
        // "Tee" becomes "Tee 0002".
        for (int n = 1; taken(unique); ++n)
            unique = nameWithNumber(base, n);
        // A made-up name replaces nothing the caller asked for, so an empty name gives S_OK even
        // when it turns into "Filter 0001".
        if (unique != base && !name.empty())
            result = VFW_S_DUPLICATE_NAME;
    }
    // The filter joins before it is listed, so one that refuses leaves no entry behind. The lock
    // is not held during this call into the filter.
    HRESULT hr = filter->JoinFilterGraph(this, unique);
    if (failed(hr))
        return hr;
    // Normally Pause hands out the clock at the start. A filter that arrives after that, or after
    // the application set a clock, has to get the current one here.
    if (impl_->userClock || impl_->state.load() != FilterState::Stopped)
        filter->SetSyncSource(impl_->clock.get());
    std::lock_guard lock(impl_->membersMutex);
    impl_->members.push_back({RefPtr<IBaseFilter>(filter), unique});
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter)
        return E_POINTER;
    if (!impl_->contains(filter))
        return VFW_E_NOT_FOUND;
    // Pins of streaming filters cannot be disconnected.
    if (impl_->state.load() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // The graph's own reference may be the last one. This keeps the filter valid until its entry
    // is erased and the lock, declared later, has been released.
    RefPtr<IBaseFilter> keep(filter);
    for (const RefPtr<IPin>& pin : filter->EnumPins())
        disconnectBoth(pin.get());
    filter->JoinFilterGraph(nullptr, {});
    impl_->events.forgetRenderer(filter);
    std::lock_guard lock(impl_->membersMutex);
    auto& members = impl_->members;
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const Impl::Member& m) { return m.filter.get() == filter; }),
                  members.end());
    return S_OK;
}

std::vector<RefPtr<IBaseFilter>> FilterGraph::EnumFilters() {
    return impl_->filters();
}

HRESULT FilterGraph::FindFilterByName(const std::string& name, RefPtr<IBaseFilter>* filter) {
    if (!filter)
        return E_POINTER;
    std::lock_guard lock(impl_->membersMutex);
    for (const Impl::Member& m : impl_->members) {
        if (m.name == name) {
            *filter = m.filter;
            return S_OK;
        }
    }
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

std::vector<RefPtr<IBaseFilter>> FilterGraph::renderers() {
    std::vector<RefPtr<IBaseFilter>> result;
    for (RefPtr<IBaseFilter>& filter : impl_->filters()) {
        // Having no output pins at all is what counts: a filter whose outputs are merely
        // unconnected is not a renderer, and neither is a sink without a connected input. Run
        // passes this list to the events for completion.
        if (!pinsOf(filter.get(), PinDirection::Output).empty())
            continue;
        std::vector<RefPtr<IPin>> inputs = pinsOf(filter.get(), PinDirection::Input);
        bool connected = std::any_of(inputs.begin(), inputs.end(),
                                     [](const RefPtr<IPin>& p) { return isPinConnected(p.get()); });
        if (connected)
            result.push_back(std::move(filter));
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Connection

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const MediaType* type) {
    if (!output || !input)
        return E_POINTER;
    if (output->QueryDirection() != PinDirection::Output ||
        input->QueryDirection() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    // A null from filterOf also ends here, since AddFilter lets no null into the member list.
    if (!impl_->contains(filterOf(output)) || !impl_->contains(filterOf(input)))
        return VFW_E_NOT_IN_GRAPH;
    if (impl_->state.load() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    return output->Connect(input, type);
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin)
        return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::ReconnectEx(IPin* pin, const MediaType* type) {
    if (!pin)
        return E_POINTER;
    RefPtr<IPin> peer = peerOf(pin);
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    // The caller may pass either end of the connection, but ConnectDirect insists on the output
    // first, so the pair is put in order here.
    RefPtr<IPin> output(pin), input = peer;
    if (pin->QueryDirection() == PinDirection::Input)
        std::swap(output, input);
    MediaType previous;
    // Read before disconnecting, because the type belongs to the connection that is about to end.
    output->ConnectionMediaType(&previous);
    HRESULT hr = disconnectBoth(output.get());
    if (failed(hr))
        return hr;
    // This result is returned even when the restore below succeeds, so the caller learns that the
    // new type was refused although the pins are connected.
    hr = ConnectDirect(output.get(), input.get(), type ? type : &previous);
    // A refused new type must not cost the connection: restore the previous one.
    if (failed(hr) && type)
        ConnectDirect(output.get(), input.get(), &previous);
    return hr;
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) {
    if (impl_->state.load() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // The site is asked on each call, so a callback installed with SetSite applies from the next
    // Connect or Render.
    RefPtr<IAMGraphBuilderCallback> callback = query<IAMGraphBuilderCallback>(impl_->site.get());
    IntelligentConnector connector(this, *impl_->registry, callback.get());
    return connector.connect(output, input);
}

HRESULT FilterGraph::Render(IPin* output) {
    if (impl_->state.load() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    RefPtr<IAMGraphBuilderCallback> callback = query<IAMGraphBuilderCallback>(impl_->site.get());
    IntelligentConnector connector(this, *impl_->registry, callback.get());
    return connector.render(output);
}

HRESULT FilterGraph::AddSourceFilter(const std::string& path, const std::string& name,
                                     RefPtr<IBaseFilter>* filter) {
    if (filter)
        *filter = nullptr;
    RefPtr<IBaseFilter> source;
    HRESULT hr = impl_->registry->createFilter(CLSID_AsyncReader, &source);
    // An unregistered file source gets a code of its own; other creation failures are passed on
    // unchanged.
    if (hr == VFW_E_NOT_FOUND)
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    if (failed(hr))
        return hr;
    RefPtr<IFileSourceFilter> loader = query<IFileSourceFilter>(source);
    if (!loader)
        return E_NOINTERFACE;
    // Loading comes before AddFilter, so a file that cannot be opened leaves the graph as it was.
    hr = loader->Load(path, nullptr);
    if (failed(hr))
        return hr;
    hr = AddFilter(source.get(), name.empty() ? path : name);
    if (failed(hr))
        return hr;
    if (filter)
        *filter = source;
    return S_OK;
}

HRESULT FilterGraph::RenderFile(const std::string& path) {
    RefPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(path, path, &source);
    if (failed(hr))
        return hr;
    std::vector<RefPtr<IPin>> outputs = pinsOf(source.get(), PinDirection::Output);
    size_t rendered = 0;
    bool partial = false;
    // Also the answer for a source without output pins, where the loop below has nothing to try.
    HRESULT last = VFW_E_CANNOT_RENDER;
    for (const RefPtr<IPin>& pin : outputs) {
        hr = Render(pin.get());
        if (succeeded(hr)) {
            ++rendered;
            if (hr == VFW_S_PARTIAL_RENDER)
                partial = true;
        } else {
            last = hr;
        }
    }
    if (rendered == 0) {
        RemoveFilter(source.get());
        return last;
    }
    // With two pins, one rendered and one refused gives VFW_S_PARTIAL_RENDER, and so does a pin
    // that was itself rendered only in part. S_OK needs both to be complete.
    return rendered == outputs.size() && !partial ? S_OK : VFW_S_PARTIAL_RENDER;
}

// ---------------------------------------------------------------------------------------------
// Control

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
    if (impl_->state.load() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // Set for a null clock too: null is then the caller's choice to run without a clock, and Pause
    // must not replace it with one of its own.
    impl_->userClock = true;
    impl_->clock = RefPtr<IReferenceClock>(clock);
    for (const RefPtr<IBaseFilter>& filter : impl_->filters())
        filter->SetSyncSource(clock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(RefPtr<IReferenceClock>* clock) {
    if (!clock)
        return E_POINTER;
    *clock = impl_->clock;
    return S_OK;
}

HRESULT FilterGraph::Pause() {
    Impl& g = *impl_;
    FilterState from = g.state.load();
    if (from == FilterState::Paused)
        return S_OK;
    std::vector<RefPtr<IBaseFilter>> order = g.downstreamFirst();
    if (from == FilterState::Stopped) {
        // Chosen afresh at each start from Stopped, since filters may have come or gone. The first
        // clock found in downstream-first order wins.
        if (!g.userClock) {
            // The clock of a filter that offers one (an audio renderer), else the system clock.
            g.clock = nullptr;
            for (const RefPtr<IBaseFilter>& filter : order) {
                if (RefPtr<IReferenceClock> c = query<IReferenceClock>(filter)) {
                    g.clock = c;
                    break;
                }
            }
            if (!g.clock)
                g.clock = makeRef<SystemClock>();
        }
        // Done before any filter pauses, because pausing from Stopped can start streaming threads,
        // which should find the clock in place.
        for (const RefPtr<IBaseFilter>& filter : order)
            filter->SetSyncSource(g.clock.get());
        g.freshStreamTime = true;
        g.completionCounted = false;
        g.events.setStreamEventsOpen(true);
    } else {
        // Taken before the filters are told, so the time they need to pause is not counted as
        // stream time.
        g.pausedAt = g.clockTime();
    }
    for (const RefPtr<IBaseFilter>& filter : order) {
        HRESULT hr = filter->Pause();
        if (failed(hr)) {
            // Filters earlier in the order have already paused, so the whole graph is taken back
            // to Stopped.
            Stop();
            return hr;
        }
    }
    g.state = FilterState::Paused;
    return S_OK;
}

HRESULT FilterGraph::Run() {
    Impl& g = *impl_;
    if (g.state.load() == FilterState::Running)
        return S_OK;
    if (g.state.load() == FilterState::Stopped) {
        HRESULT hr = Pause();
        if (failed(hr))
            return hr;
    }
    std::vector<RefPtr<IBaseFilter>> order = g.downstreamFirst();
    // Counted once per start: a resume after a pause finds the flag set and leaves the events'
    // list of renderers alone, until Stop clears it.
    if (!g.completionCounted) {
        std::vector<IBaseFilter*> counted;
        for (const RefPtr<IBaseFilter>& r : renderers())
            counted.push_back(r.get());
        g.events.startCompletion(counted);
        g.completionCounted = true;
    }
    if (g.clock) {
        // Example in milliseconds: started at 100, paused at 500, resumed at 800. The new start is
        // 100 + 300 + 10 = 410, so at clock time 810 the stream time is 400, just what it was at
        // the pause.
        ReferenceTime now = g.clock->GetTime();
        // After a pause the stream goes on where it stopped; after a stop or a seek it restarts.
        g.streamStart =
            g.freshStreamTime ? now + kRunDelay : g.streamStart + (now - g.pausedAt) + kRunDelay;
    } else {
        g.streamStart = 0;
    }
    g.freshStreamTime = false;
    for (const RefPtr<IBaseFilter>& filter : order) {
        HRESULT hr = filter->Run(g.streamStart);
        if (failed(hr)) {
            Stop();
            return hr;
        }
    }
    g.state = FilterState::Running;
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    Impl& g = *impl_;
    g.events.setStreamEventsOpen(false);
    HRESULT result = S_OK;
    // There is no early return for Stopped: when a first Pause fails half way, the state still
    // reads Stopped while some filters are paused. A failing filter does not end the loop, so the
    // others are stopped as well, and the first failure is reported.
    for (const RefPtr<IBaseFilter>& filter : g.downstreamFirst()) {
        HRESULT hr = filter->Stop();
        if (failed(hr) && succeeded(result))
            result = hr;
    }
    g.state = FilterState::Stopped;
    // Makes the next Run begin at stream time 0 instead of continuing from pausedAt.
    g.freshStreamTime = true;
    g.completionCounted = false;
    return result;
}

HRESULT FilterGraph::StopWhenReady() {
    // From Stopped too: a player that seeks while stopped cues the graph this way, so that the
    // renderers show the picture at the new position.
    HRESULT hr = Pause();
    if (failed(hr))
        return hr;
    FilterState state;
    // The result is ignored on purpose: whether the renderers are ready, late or failing, the
    // graph is stopped next. Without this wait, Stop could come before the first sample is shown.
    GetState(kStopWhenReadyWaitMs, &state);
    return Stop();
}

HRESULT FilterGraph::GetState(uint32_t timeoutMs, FilterState* state) {
    if (!state)
        return E_POINTER;
    *state = impl_->state.load();
    if (*state == FilterState::Stopped)
        return S_OK;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const RefPtr<IBaseFilter>& filter : impl_->filters()) {
        uint32_t wait = kInfinite;
        // kInfinite is passed on as it is; taking the elapsed time off it would turn it into a
        // finite wait.
        if (timeoutMs != kInfinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The filters share one deadline: with 1000 ms allowed and 300 spent on the first, the
            // second gets 700. Once the time is used up the wait is 0, and the rest are only asked
            // for their state.
            wait = uint32_t(std::max<int64_t>(0, left.count()));
        }
        FilterState filterState;
        HRESULT hr = filter->GetState(wait, &filterState);
        // The first filter that is not ready ends the query. *state already holds the graph's own
        // state, so a caller can see Paused together with VFW_S_STATE_INTERMEDIATE.
        if (hr == VFW_S_STATE_INTERMEDIATE || failed(hr))
            return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Events

HRESULT FilterGraph::Notify(long code, intptr_t param1, intptr_t param2) {
    impl_->events.notify(code, param1, param2);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs) {
    return impl_->events.getEvent(code, param1, param2, timeoutMs);
}

HRESULT FilterGraph::FreeEventParams(long, intptr_t, intptr_t) {
    // Releases nothing; the two parameters that GetEvent handed out stay as they are.
    return S_OK;
}

HRESULT FilterGraph::SetNotifyCallback(std::function<void()> callback) {
    impl_->events.setCallback(std::move(callback));
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Site

HRESULT FilterGraph::SetSite(Unknown* site) {
    // A null site removes the current one, after which GetSite hands out null with E_FAIL.
    impl_->site = RefPtr<Unknown>(site);
    return S_OK;
}

HRESULT FilterGraph::GetSite(RefPtr<Unknown>* site) {
    if (!site)
        return E_POINTER;
    *site = impl_->site;
    return impl_->site ? S_OK : E_FAIL;
}

}  // namespace tessaly
