// FilterHarness: a test bench around one filter. The filter under test sits between fake
// upstream filters (FakeSource: one output pin each, one per input pin of the filter) or real
// upstream filters, and fake downstream filters (FakeSink: one input pin each, one per output pin
// of the filter), all built on the framework's own pin classes, so connection, type negotiation
// and allocator negotiation are real.
//
//   auto filter = makeRef<MyFilter>();
//   FilterHarness h(filter.get());
//   h.setUpstreamTypes({videoType});              // what the first fake output pin offers
//   h.setDownstreamTypes({rgbType});              // what the first fake input pin accepts
//   ASSERT_EQ(h.connect(), S_OK);                 // upstream -> filter -> downstream
//   ASSERT_EQ(h.run(), S_OK);                     // downstream first
//   EXPECT_EQ(h.push({.data = bytes, .start = 0, .stop = 400000}), S_OK);
//   h.pushEndOfStream();
//   ASSERT_TRUE(h.waitForEndOfStream());
//   auto samples = h.received();                  // copies: data, times, flags, types
//
// One input, one output: the methods without an index (setUpstreamTypes, push, received, ...)
// drive the first fake source and observe the first fake sink (source(0), sink(0)).
//
// Several inputs (a multiplexer): addSource(type) makes a fake source offering that type and
// connects it to the filter's first free input pin that takes it; push on the FakeSource it
// returns, from one thread per source if the filter needs them at once. Each source's pin answers
// IMediaSeeking from its own script (FakeSource::setSeeking).
//
// Several outputs (a splitter): connectSinks() connects a fake sink to every output pin (or the
// ones named); sinkOn("Video") observes one of them; outputs() lists the pins with the first type
// each offers. Each FakeSink records its own samples (with the segment and flush counts before
// each), end of stream, flushes and segments, answers Receive with a chosen code and can hold
// Receive (at once or after n samples); see FakeSink.h.
//
// A real upstream filter (a file source feeding a splitter in pull mode): addUpstreamFilter()
// includes it in state changes and events, connectInputFrom(pin) connects one of its outputs to
// the filter.
//
// Modes: Mode::Bare drives the filters directly (downstream first: sinks, the filter, real
// upstream filters, fake sources), without a graph and without a clock; the filter has no event
// sink then. Mode::Recording drives them the same way, but the filter and the real upstream filters
// join a stand-in graph that records their events (events(): wait for EC_COMPLETE or
// EC_ERRORABORT with a deadline); every other graph call is refused there. Mode::InGraph puts every
// filter in a small FilterGraph of its own (with an empty registry, so nothing is inserted),
// drives the state through the graph (with its clock: call graph()->SetSyncSource(nullptr) for
// none) and lets the filter's events be read with getEvent(); the fake sinks report EC_COMPLETE at
// end of stream like renderers.
//
// post() runs any of the push calls on the harness's own source thread instead, for filters that
// block (waitPosted() waits for them).
//
// Threads: the harness is driven (settings, connection, state) from the test's thread; samples
// arrive on whatever thread delivers them. The observation methods (received(), the counts, the
// wait functions, events()) may be called from any thread. The harness holds references on every
// filter it drives, and stops, disconnects everything and leaves the stand-in graph when
// destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/MediaType.h"
#include "mediakit/MemAllocator.h"
#include "mediakit/Pin.h"
#include "platform/ReferenceTime.h"
#include "support/EventRecorder.h"
#include "support/FakeSink.h"
#include "support/FakeSource.h"

namespace tessaly {
class FilterRegistry;
}

namespace tessaly::test {

class FilterHarness {
  public:
    enum class Mode { Bare, Recording, InGraph };
    using Timeout = std::chrono::milliseconds;

    // Takes a reference on `filter`. InGraph uses `registry` for the graph (null: an empty one).
    explicit FilterHarness(IBaseFilter* filter, Mode mode = Mode::Bare,
                           FilterRegistry* registry = nullptr);
    ~FilterHarness();
    FilterHarness(const FilterHarness&) = delete;
    FilterHarness& operator=(const FilterHarness&) = delete;

    IBaseFilter* filter() const { return filter_.get(); }
    // The graph in Mode::InGraph, else null.
    FilterGraph* graph() const { return graph_.get(); }
    // The events of the filter and the real upstream filters in Mode::Recording (in the other
    // modes nothing is sent to it).
    EventRecorder& events() const { return *events_; }

    // --- Upstream fake sources. There is always a first one; index < sourceCount().
    FakeSource& source(size_t index = 0) const { return *sources_.at(index); }
    size_t sourceCount() const { return sources_.size(); }
    // A fake source offering exactly `type`, asking for `buffers` buffers of `bufferBytes`,
    // connected with `type` to the filter's first unconnected input pin that takes it (the pins
    // tried in order). The first source serves while it is unconnected, so source(i) is the i-th
    // stream added. Null when no pin took it; lastConnect() is the last refusal then.
    FakeSource* addSource(const MediaType& type, int32_t bufferBytes = 1 << 20,
                          int32_t buffers = 4);
    HRESULT lastConnect() const { return lastConnect_; }

    // The first fake source's settings (before connecting).
    void setUpstreamTypes(std::vector<MediaType> types);
    // What the fake output pin asks of the allocator (default 4 buffers of 64 KiB).
    void setUpstreamAllocator(const AllocatorProperties& props);
    IPin* upstreamPin() const;
    // The allocator the upstream connection settled on (null before).
    MemAllocator* upstreamAllocator() const;
    ScriptedSeeking upstreamSeeking() const;
    void setUpstreamSeeking(const ScriptedSeeking& seeking);

    // --- Real upstream filters (nearest first). Each is driven in state changes after the filter,
    // joins the stand-in graph in Mode::Recording (the graph in Mode::InGraph) and is disconnected
    // with the rest; the test connects them among themselves.
    void addUpstreamFilter(IBaseFilter* upstream, const std::string& name = "Upstream");

    // --- Downstream fake sinks. There is always a first one; index < sinkCount().
    FakeSink& sink(size_t index = 0) const { return *sinks_.at(index).sink; }
    size_t sinkCount() const { return sinks_.size(); }
    // Connects a fake sink to every unconnected output pin of the filter (or those whose name or
    // id is in `names`), in pin order: the harness's unconnected sinks first, then new ones with
    // the first sink's settings. Pins that refuse stay unconnected. How many were connected.
    size_t connectSinks(const std::vector<std::string>& names = {});
    // The sink connected to the output pin with that name or id; null when none is.
    FakeSink* sinkOn(const std::string& name) const;
    // Waits until every connected sink has seen an end of stream; false at the deadline.
    bool waitForEndOfStreamOnAll(Timeout timeout) const;

    // The filter's output pins in order: name, the first type it offers now, the pin and the
    // sink connected to it (null when none).
    struct Output {
        std::string name;
        MediaType type;
        RefPtr<IPin> pin;
        FakeSink* sink = nullptr;
    };
    std::vector<Output> outputs() const;
    // The output pin with that name or id; null when there is none.
    RefPtr<IPin> outputPin(const std::string& name) const;

    // The first fake sink's settings (before connecting).
    // Accepted types; empty accepts every type (and proposes none).
    void setDownstreamTypes(std::vector<MediaType> types);
    // Whether the fake input pin offers its own allocator (default yes), and the requirements it
    // states (default none).
    void setDownstreamAllocator(bool offersOwn,
                                std::optional<AllocatorProperties> requirements = {});
    IPin* downstreamPin() const;
    // The allocator the downstream connection settled on (null before).
    MemAllocator* downstreamAllocator() const;

    // --- Connection
    // The first fake source to the filter's input pin with id `pinId` (empty: its first
    // unconnected input), with `type` when given.
    HRESULT connectInput(const MediaType* type = nullptr, const std::string& pinId = {});
    // `output` (a real upstream filter's pin) to the filter's input pin with id `pinId` (empty:
    // its first unconnected input).
    HRESULT connectInputFrom(IPin* output, const std::string& pinId = {});
    // The filter's output pin with id `pinId` (empty: its first unconnected output, enumerated
    // after the input connected) to the first fake sink.
    HRESULT connectOutput(const MediaType* type = nullptr, const std::string& pinId = {});
    // connectInput() then connectOutput(); the first failure is returned.
    HRESULT connect();
    // Breaks every connection of every filter the harness drives (stopped first).
    void disconnect();

    // --- State (downstream first)
    HRESULT stop();
    HRESULT pause();
    // Pause (from stopped) and run; outside Mode::InGraph stream time 0 is `start` on the
    // filters' clock.
    HRESULT run(ReferenceTime start = 0);
    FilterState state() const;

    // --- Pushing from the first fake source (on the calling thread)
    HRESULT push(const SampleSpec& sample);
    HRESULT pushEndOfStream();
    HRESULT pushBeginFlush();
    HRESULT pushEndFlush();
    HRESULT pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate = 1.0);
    // Runs `work` on the harness's source thread after earlier posted work; returns at once.
    void post(std::function<void()> work);
    // Waits until every posted work item has run.
    void waitPosted();

    // --- The first fake sink's observations (any thread); FakeSink.h says more.
    std::vector<ReceivedSample> received() const;
    size_t receivedCount() const;
    int endOfStreamCount() const;
    int beginFlushCount() const;
    int endFlushCount() const;
    std::vector<SegmentCall> segments() const;
    void clearReceived();
    // Wait (up to timeoutMs) until `count` samples / an end of stream have arrived.
    bool waitForSamples(size_t count, int timeoutMs = 5000) const;
    bool waitForEndOfStream(int timeoutMs = 5000) const;
    // Receive calls from now on hold (after recording the sample) until unblockReceive(), a
    // flush or a stop.
    void blockReceive();
    void unblockReceive();
    // Waits until a Receive call is being held.
    bool waitUntilReceiveHeld(int timeoutMs = 5000) const;
    // The code the fake input pin's Receive answers (default S_OK).
    void setReceiveResult(HRESULT hr);

    // --- Events (Mode::InGraph): the graph's queue. E_ABORT when none came in time.
    HRESULT getEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs = 0);

  private:
    struct SinkSlot {
        RefPtr<FakeSink> sink;
        RefPtr<IPin> output;  // the filter's pin it is connected to
    };
    void join(IBaseFilter* member, const std::string& name);
    RefPtr<FakeSource> newSource();
    RefPtr<FakeSink> newSink();
    HRESULT connectPins(IPin* output, IPin* input, const MediaType* type);
    // Every filter the harness drives, downstream first.
    std::vector<IBaseFilter*> members() const;

    RefPtr<IBaseFilter> filter_;
    Mode mode_;
    std::unique_ptr<FilterRegistry> ownRegistry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<EventRecorder> events_;
    std::vector<RefPtr<FakeSource>> sources_;
    std::vector<RefPtr<IBaseFilter>> upstream_;
    std::vector<SinkSlot> sinks_;
    HRESULT lastConnect_ = S_OK;
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tessaly::test
