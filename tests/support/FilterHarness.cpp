/*
 * Builds the bench around the filter, wires it up, drives its state and takes it apart again.
 * Whether graph_ is set settles most differences between the modes: joining, connecting and state
 * changes go through the graph when there is one, and straight to the filters otherwise. Direct
 * state changes follow the order of members(), and so does disconnecting in every mode. Samples
 * enter at a fake source, on the caller's thread or the worker's, pass through the filter and are
 * observed at the fake sinks. sinks_ pairs each sink with the output pin it was connected to,
 * which is how sinks are found by pin name later.
 */
#include "support/FilterHarness.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "mediakit/FilterRegistry.h"
#include "mediakit/GraphPins.h"

namespace tessaly::test {

// ---------------------------------------------------------------------------------------------
// The source thread

struct FilterHarness::Worker {
    // Guards work, busy and quit. It is released while an item runs, so posted work may itself
    // call post().
    std::mutex mutex;
    // Shared by the worker, which waits for work or quit, and by waitIdle(), which waits for an
    // item to finish. Signals use notify_all because a single wake-up could go to a thread whose
    // condition still fails.
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    // True from taking an item until it returns. The item has already left the queue, so an empty
    // queue alone would look idle while the last item is still running.
    bool busy = false;
    bool quit = false;
    // Stays the last member: members are built in declaration order and the new thread enters
    // run() at once, so the mutex, queue and flags must exist before it.
    std::thread thread;

    Worker() : thread([this] { run(); }) {}
    // Queued work is finished, not dropped: with two items left, both run before join() returns.
    // An item that never returns would therefore hold up the destructor.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || !work.empty(); });
            // The wait ends on work or on quit, so an empty queue here means quit was set. Testing
            // quit itself would drop the items still queued.
            if (work.empty())
                return;
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            busy = true;
            lock.unlock();
            // Work must not throw, because an exception that leaves a thread's function ends the
            // process.
            next();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
    void waitIdle() {
        std::unique_lock lock(mutex);
        // Calling this from a posted item would never return, since busy stays true until that
        // item is done.
        changed.wait(lock, [this] { return work.empty() && !busy; });
    }
};

// ---------------------------------------------------------------------------------------------
// Set-up

namespace {

std::string filterName(IBaseFilter* filter) {
    FilterInfo info;
    if (succeeded(filter->QueryFilterInfo(&info)) && !info.name.empty())
        return info.name;
    return "Filter under test";
}

// Either the id or the display name will do, and the pin info is only fetched when the id differs.
bool pinIsCalled(IPin* pin, const std::string& name) {
    PinInfo info;
    return pin->QueryId() == name || (succeeded(pin->QueryPinInfo(&info)) && info.name == name);
}

// The graph's name for the next fake filter of a kind, when `existing` are there already.
std::string memberName(const std::string& kind, size_t existing) {
    // With 0 there already the name is "Harness Sink", with 1 it is "Harness Sink 2": the first
    // has no number and the others count from two.
    return existing == 0 ? kind : kind + " " + std::to_string(existing + 1);
}

// Callers test the pin for null and turn that into VFW_E_NOT_FOUND, so the code FindPin returns is
// not needed. A pin found by id may already be connected; only the search without an id skips such
// pins.
RefPtr<IPin> pinToUse(IBaseFilter* filter, PinDirection direction, const std::string& id) {
    if (id.empty())
        return firstUnconnectedPin(filter, direction);
    RefPtr<IPin> pin;
    filter->FindPin(id, &pin);
    return pin;
}

}  // namespace

// The graph has to exist before the first newSource(), join() and newSink(), which add to it only
// when graph_ is set. Outside InGraph a registry passed in is not used.
FilterHarness::FilterHarness(IBaseFilter* filter, Mode mode, FilterRegistry* registry)
    : filter_(filter), mode_(mode), events_(makeRef<EventRecorder>()) {
    if (mode_ == Mode::InGraph) {
        if (!registry) {
            // The graph is handed a plain pointer, so the harness keeps ownership of the registry
            // in a member.
            ownRegistry_ = std::make_unique<FilterRegistry>();
            registry = ownRegistry_.get();
        }
        graph_ = FilterGraph::create(registry);
    }
    sources_.push_back(newSource());
    join(filter_.get(), filterName(filter_.get()));
    sinks_.push_back({newSink(), nullptr});
}

// The order matters. Stopping first releases a posted push that a sink is holding in Receive; only
// then can the worker finish its queue and be joined. Connections are broken after that, when no
// posted work can be pushing through them any more.
FilterHarness::~FilterHarness() {
    stop();
    worker_.reset();
    disconnect();
    if (mode_ == Mode::Recording) {
        // The test may keep its filters longer than the harness, so they leave the recorder here
        // instead of staying joined to it. Only these filters joined it; the fake ones never did.
        filter_->JoinFilterGraph(nullptr, "");
        for (const RefPtr<IBaseFilter>& upstream : upstream_)
            upstream->JoinFilterGraph(nullptr, "");
    }
    graph_ = nullptr;
}

// In Mode::Bare neither branch applies, and the filter is left without a graph.
void FilterHarness::join(IBaseFilter* member, const std::string& name) {
    if (graph_)
        graph_->AddFilter(member, name);
    else if (mode_ == Mode::Recording)
        member->JoinFilterGraph(events_.get(), name);
}

// Adds the source to the graph but not to sources_. The caller does that, so the name is chosen
// from the count before this one.
RefPtr<FakeSource> FilterHarness::newSource() {
    auto source = makeRef<FakeSource>();
    if (graph_)
        graph_->AddFilter(source.get(), memberName("Harness Source", sources_.size()));
    return source;
}

RefPtr<FakeSink> FilterHarness::newSink() {
    auto sink = makeRef<FakeSink>();
    if (graph_)
        graph_->AddFilter(sink.get(), memberName("Harness Sink", sinks_.size()));
    return sink;
}

// Sinks come first so that a filter is started only after those it delivers to. The pointers are
// plain ones, valid as long as the harness holds its references.
std::vector<IBaseFilter*> FilterHarness::members() const {
    std::vector<IBaseFilter*> out;
    for (const SinkSlot& slot : sinks_)
        out.push_back(slot.sink.get());
    out.push_back(filter_.get());
    for (const RefPtr<IBaseFilter>& upstream : upstream_)
        out.push_back(upstream.get());
    for (const RefPtr<FakeSource>& source : sources_)
        out.push_back(source.get());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Upstream

FakeSource* FilterHarness::addSource(const MediaType& type, int32_t bufferBytes, int32_t buffers) {
    // The first source is reused while its pin is free; otherwise a new one is made, which enters
    // sources_ only once a pin has taken it.
    RefPtr<FakeSource> source =
        isPinConnected(sources_.front()->pin()) ? newSource() : sources_.front();
    source->setTypes({type});
    // The buffer count goes before the size here, the reverse of the parameters: the defaults give
    // 4 buffers of 1048576 bytes.
    source->setAllocator({buffers, bufferBytes, 1, 0});
    // Stays as the answer when the filter has no free input pin; otherwise each refusal overwrites
    // the one before.
    lastConnect_ = VFW_E_NOT_FOUND;
    for (const RefPtr<IPin>& input : pinsOf(filter_.get(), PinDirection::Input)) {
        if (isPinConnected(input.get()))
            continue;
        lastConnect_ = connectPins(source->pin(), input.get(), &type);
        if (succeeded(lastConnect_)) {
            if (source != sources_.front())
                sources_.push_back(source);
            return source.get();
        }
    }
    // A refused extra source leaves the graph again, so the next attempt can use the same name.
    // The first source stays, with its new types and allocator settings.
    if (graph_ && source != sources_.front())
        graph_->RemoveFilter(source.get());
    return nullptr;
}

void FilterHarness::setUpstreamTypes(std::vector<MediaType> types) {
    source().setTypes(std::move(types));
}

void FilterHarness::setUpstreamAllocator(const AllocatorProperties& props) {
    source().setAllocator(props);
}

IPin* FilterHarness::upstreamPin() const {
    return source().pin();
}

MemAllocator* FilterHarness::upstreamAllocator() const {
    return source().allocator();
}

ScriptedSeeking FilterHarness::upstreamSeeking() const {
    return source().seeking();
}

void FilterHarness::setUpstreamSeeking(const ScriptedSeeking& seeking) {
    source().setSeeking(seeking);
}

void FilterHarness::addUpstreamFilter(IBaseFilter* upstream, const std::string& name) {
    upstream_.emplace_back(upstream);
    join(upstream, name);
}

// ---------------------------------------------------------------------------------------------
// Downstream

size_t FilterHarness::connectSinks(const std::vector<std::string>& names) {
    size_t connected = 0;
    for (const RefPtr<IPin>& output : pinsOf(filter_.get(), PinDirection::Output)) {
        if (isPinConnected(output.get()))
            continue;
        // An empty list selects every pin. A name that matches no pin is not reported, so callers
        // compare the returned count.
        if (!names.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& n) {
                return pinIsCalled(output.get(), n);
            }))
            continue;
        // With one free sink and three willing output pins, the first pin gets that sink and the
        // other two get new ones. If a pin refuses an existing sink, the sink stays free for the
        // next pin.
        auto free = std::find_if(sinks_.begin(), sinks_.end(),
                                 [](const SinkSlot& s) { return !isPinConnected(s.sink->pin()); });
        bool fresh = free == sinks_.end();
        RefPtr<FakeSink> sink = fresh ? newSink() : free->sink;
        if (fresh)
            sink->copySettings(*sinks_.front().sink);
        if (failed(connectPins(output.get(), sink->pin(), nullptr))) {
            if (fresh && graph_)
                graph_->RemoveFilter(sink.get());
            continue;
        }
        // Recorded only after the connection succeeded. newSink() does not touch sinks_, so the
        // iterator is still valid in the other branch.
        if (fresh)
            sinks_.push_back({sink, output});
        else
            free->output = output;
        ++connected;
    }
    return connected;
}

FakeSink* FilterHarness::sinkOn(const std::string& name) const {
    // The recorded pin can be out of date when a connection was broken without disconnect(), so
    // the sink's own pin is asked as well.
    for (const SinkSlot& slot : sinks_)
        if (slot.output && isPinConnected(slot.sink->pin()) && pinIsCalled(slot.output.get(), name))
            return slot.sink.get();
    return nullptr;
}

// The timeout covers all sinks together: with 1000 ms, if the first sink takes 700, about 300
// remain for the second. With no sink connected the result is true at once.
bool FilterHarness::waitForEndOfStreamOnAll(Timeout timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const SinkSlot& slot : sinks_) {
        if (!isPinConnected(slot.sink->pin()))
            continue;
        auto left =
            std::chrono::duration_cast<Timeout>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the remaining time would be negative. Clamped to zero, it still lets a
        // sink that has already finished count.
        if (!slot.sink->waitForEndOfStream(std::max(left, Timeout(0))))
            return false;
    }
    return true;
}

std::vector<FilterHarness::Output> FilterHarness::outputs() const {
    std::vector<Output> out;
    for (const RefPtr<IPin>& pin : pinsOf(filter_.get(), PinDirection::Output)) {
        Output o;
        PinInfo info;
        o.name = succeeded(pin->QueryPinInfo(&info)) ? info.name : pin->QueryId();
        std::vector<MediaType> types = pin->EnumMediaTypes();
        if (!types.empty())
            o.type = types.front();
        o.pin = pin;
        for (const SinkSlot& slot : sinks_)
            if (slot.output == pin && isPinConnected(slot.sink->pin()))
                o.sink = slot.sink.get();
        out.push_back(std::move(o));
    }
    return out;
}

RefPtr<IPin> FilterHarness::outputPin(const std::string& name) const {
    for (const RefPtr<IPin>& pin : pinsOf(filter_.get(), PinDirection::Output))
        if (pinIsCalled(pin.get(), name))
            return pin;
    return {};
}

void FilterHarness::setDownstreamTypes(std::vector<MediaType> types) {
    sink().setTypes(std::move(types));
}

void FilterHarness::setDownstreamAllocator(bool offersOwn,
                                           std::optional<AllocatorProperties> requirements) {
    sink().setAllocator(offersOwn, requirements);
}

IPin* FilterHarness::downstreamPin() const {
    return sink().pin();
}

MemAllocator* FilterHarness::downstreamAllocator() const {
    return sink().allocator();
}

// ---------------------------------------------------------------------------------------------
// Connection

HRESULT FilterHarness::connectPins(IPin* output, IPin* input, const MediaType* type) {
    if (graph_)
        return graph_->ConnectDirect(output, input, type);
    return output->Connect(input, type);
}

HRESULT FilterHarness::connectInput(const MediaType* type, const std::string& pinId) {
    RefPtr<IPin> input = pinToUse(filter_.get(), PinDirection::Input, pinId);
    if (!input)
        return VFW_E_NOT_FOUND;
    return connectPins(upstreamPin(), input.get(), type);
}

HRESULT FilterHarness::connectInputFrom(IPin* output, const std::string& pinId) {
    RefPtr<IPin> input = pinToUse(filter_.get(), PinDirection::Input, pinId);
    if (!input)
        return VFW_E_NOT_FOUND;
    return connectPins(output, input.get(), nullptr);
}

HRESULT FilterHarness::connectOutput(const MediaType* type, const std::string& pinId) {
    RefPtr<IPin> output = pinToUse(filter_.get(), PinDirection::Output, pinId);
    if (!output)
        return VFW_E_NOT_FOUND;
    HRESULT hr = connectPins(output.get(), downstreamPin(), type);
    // Without this, sinkOn() and outputs() would not find the first sink.
    if (succeeded(hr))
        sinks_.front().output = output;
    return hr;
}

// The input goes first because a filter may only offer output pins or types once it knows its
// input.
HRESULT FilterHarness::connect() {
    HRESULT hr = connectInput();
    if (failed(hr))
        return hr;
    return connectOutput();
}

void FilterHarness::disconnect() {
    stop();
    // A connection between two members is met from both ends, and free pins are visited too, so
    // disconnectBoth() has to accept a pin that is not connected.
    for (IBaseFilter* f : members())
        for (const RefPtr<IPin>& pin : f->EnumPins())
            disconnectBoth(pin.get());
    for (SinkSlot& slot : sinks_)
        slot.output = nullptr;
}

// ---------------------------------------------------------------------------------------------
// State

HRESULT FilterHarness::stop() {
    if (graph_)
        return graph_->Stop();
    HRESULT result = S_OK;
    for (IBaseFilter* f : members()) {
        HRESULT hr = f->Stop();
        if (failed(hr) && succeeded(result))
            result = hr;
    }
    return result;
}

HRESULT FilterHarness::pause() {
    if (graph_)
        return graph_->Pause();
    // Unlike stop(), this gives up at the first failure. Filters further upstream keep their old
    // state, and those already paused stay paused.
    for (IBaseFilter* f : members()) {
        HRESULT hr = f->Pause();
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

HRESULT FilterHarness::run(ReferenceTime start) {
    // The graph picks its own start time, so `start` has no effect here.
    if (graph_)
        return graph_->Run();
    for (IBaseFilter* f : members()) {
        HRESULT hr = f->Run(start);
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

FilterState FilterHarness::state() const {
    FilterState s = FilterState::Stopped;
    // A timeout of 0 asks for the state without waiting for a pending change to finish.
    filter_->GetState(0, &s);
    return s;
}

// ---------------------------------------------------------------------------------------------
// The first source and sink

HRESULT FilterHarness::push(const SampleSpec& sample) {
    return source().push(sample);
}
HRESULT FilterHarness::pushEndOfStream() {
    return source().pushEndOfStream();
}
HRESULT FilterHarness::pushBeginFlush() {
    return source().pushBeginFlush();
}
HRESULT FilterHarness::pushEndFlush() {
    return source().pushEndFlush();
}
HRESULT FilterHarness::pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return source().pushNewSegment(start, stop, rate);
}

// Meant for pushes that may not return by themselves, for example while blockReceive() is on: post
// the push, wait with waitUntilReceiveHeld(), then unblock. The thread is started by the first
// call.
void FilterHarness::post(std::function<void()> work) {
    if (!worker_)
        worker_ = std::make_unique<Worker>();
    {
        std::lock_guard lock(worker_->mutex);
        worker_->work.push_back(std::move(work));
    }
    worker_->changed.notify_all();
}

void FilterHarness::waitPosted() {
    if (worker_)
        worker_->waitIdle();
}

std::vector<ReceivedSample> FilterHarness::received() const {
    return sink().received();
}
size_t FilterHarness::receivedCount() const {
    return sink().receivedCount();
}
int FilterHarness::endOfStreamCount() const {
    return sink().endOfStreamCount();
}
int FilterHarness::beginFlushCount() const {
    return sink().beginFlushCount();
}
int FilterHarness::endFlushCount() const {
    return sink().endFlushCount();
}
std::vector<SegmentCall> FilterHarness::segments() const {
    return sink().segments();
}
void FilterHarness::clearReceived() {
    sink().clearReceived();
}
bool FilterHarness::waitForSamples(size_t count, int timeoutMs) const {
    return sink().waitForSamples(count, Timeout(timeoutMs));
}
bool FilterHarness::waitForEndOfStream(int timeoutMs) const {
    return sink().waitForEndOfStream(Timeout(timeoutMs));
}
void FilterHarness::blockReceive() {
    sink().blockReceive();
}
void FilterHarness::unblockReceive() {
    sink().unblockReceive();
}
bool FilterHarness::waitUntilReceiveHeld(int timeoutMs) const {
    return sink().waitUntilReceiveHeld(Timeout(timeoutMs));
}
void FilterHarness::setReceiveResult(HRESULT hr) {
    sink().setReceiveResult(hr);
}

HRESULT FilterHarness::getEvent(long* code, intptr_t* param1, intptr_t* param2,
                                uint32_t timeoutMs) {
    // The same code as for an empty queue, so outside InGraph it says nothing about whether the
    // filter sent events.
    if (!graph_)
        return E_ABORT;
    return graph_->GetEvent(code, param1, param2, timeoutMs);
}

}  // namespace tessaly::test
