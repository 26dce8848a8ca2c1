// FilterHarness: a test bench around one filter. The filter under test sits between a fake
// upstream filter (one output pin) and a fake downstream filter (one input pin), both built on the
// framework's own pin classes, so connection, type negotiation and allocator negotiation are real.
//
//   auto filter = makeRef<MyFilter>();
//   FilterHarness h(filter.get());
//   h.setUpstreamTypes({videoType});              // what the fake output pin offers
//   h.setDownstreamTypes({rgbType});              // what the fake input pin accepts (empty: any)
//   ASSERT_EQ(h.connect(), S_OK);                 // upstream -> filter -> downstream
//   ASSERT_EQ(h.run(), S_OK);                     // Pause + Run, downstream first
//   EXPECT_EQ(h.push({.data = bytes, .start = 0, .stop = 400000}), S_OK);
//   h.pushEndOfStream();
//   ASSERT_TRUE(h.waitForEndOfStream());
//   auto samples = h.received();                  // copies: data, times, flags, types
//
// Upstream side: push() takes a buffer from the fake output pin's real MemAllocator (blocking
// while none is free, like a real source), fills it and delivers it on the calling thread; post()
// runs any of the push calls on the harness's own source thread instead, for filters that block
// (waitPosted() waits for them). The fake output pin answers IMediaSeeking with upstreamSeeking(),
// a scripted seeking object that records what the filter passes up.
//
// Downstream side: the fake input pin accepts the types given (partial types match as patterns),
// proposes them in that order when asked, optionally offers its own allocator and allocator
// requirements, records every sample (a copy) and every end-of-stream, flush and new-segment call,
// can answer Receive with a chosen code, and can hold Receive calls until released
// (blockReceive/unblockReceive; a flush or a stop releases them too).
//
// State: Mode::Bare drives the three filters directly (downstream first), without a graph and
// without a clock; the filter has no event sink then. Mode::InGraph puts the three filters in a
// small FilterGraph of their own (with an empty registry, so nothing is inserted), drives the state
// through the graph (with its clock: call graph()->SetSyncSource(nullptr) for none) and lets the
// filter's events be read with getEvent(); the fake downstream filter reports EC_COMPLETE at end of
// stream like a renderer.
//
// Threads: the harness is driven from the test's thread; samples arrive on whatever thread
// delivers them. The observation methods (received(), the counts, the wait functions) may be
// called from any thread. The harness holds references on the three filters and disconnects
// everything when destroyed (after stopping).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/FilterGraph.h"
#include "mediakit/MediaType.h"
#include "mediakit/MemAllocator.h"
#include "mediakit/Pin.h"
#include "platform/ReferenceTime.h"

namespace tessaly {
class FilterRegistry;
}

namespace tessaly::test {

class HarnessSource;
class HarnessSink;

// One sample to push.
struct SampleSpec {
    std::vector<uint8_t> data;
    std::optional<ReferenceTime> start;  // none: no sample times
    std::optional<ReferenceTime> stop;   // none with a start: start time only
    std::optional<std::pair<int64_t, int64_t>> mediaTime;
    bool syncPoint = true;
    bool discontinuity = false;
    bool preroll = false;
    std::optional<MediaType> type;  // a type change carried by the sample
};

// One sample as the fake input pin saw it.
struct ReceivedSample {
    std::vector<uint8_t> data;                       // the actual data (GetActualDataLength bytes)
    HRESULT timeResult = VFW_E_SAMPLE_TIME_NOT_SET;  // GetTime's answer
    ReferenceTime start = 0, stop = 0;
    std::optional<std::pair<int64_t, int64_t>> mediaTime;
    bool syncPoint = false, discontinuity = false, preroll = false;
    std::optional<MediaType> attachedType;  // the type change the sample carried
    MediaType type;                         // the pin's type once the sample was taken
};

struct SegmentCall {
    ReferenceTime start = 0, stop = 0;
    double rate = 1.0;
};

// What the fake output pin's IMediaSeeking answers, and what it was asked.
struct ScriptedSeeking {
    uint32_t capabilities = 0x3F;  // every AM_SEEKING_Can* capability
    int64_t duration = 0;
    int64_t current = 0;
    int64_t stop = 0;
    // Recorded SetPositions calls (null pointers recorded as -1).
    std::vector<std::pair<int64_t, int64_t>> setPositions;
};

class FilterHarness {
  public:
    enum class Mode { Bare, InGraph };

    // Takes a reference on `filter`. InGraph uses `registry` for the graph (null: an empty one).
    explicit FilterHarness(IBaseFilter* filter, Mode mode = Mode::Bare,
                           FilterRegistry* registry = nullptr);
    ~FilterHarness();
    FilterHarness(const FilterHarness&) = delete;
    FilterHarness& operator=(const FilterHarness&) = delete;

    IBaseFilter* filter() const { return filter_.get(); }
    // The graph in Mode::InGraph, else null.
    FilterGraph* graph() const { return graph_.get(); }

    // --- Upstream side (set before connecting)
    void setUpstreamTypes(std::vector<MediaType> types);
    // What the fake output pin asks of the allocator (default 4 buffers of 64 KiB).
    void setUpstreamAllocator(const AllocatorProperties& props);
    IPin* upstreamPin() const;
    // The allocator the upstream connection settled on (null before).
    MemAllocator* upstreamAllocator() const;
    ScriptedSeeking upstreamSeeking() const;
    void setUpstreamSeeking(const ScriptedSeeking& seeking);

    // --- Downstream side (set before connecting)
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
    // The fake output to the filter's input pin with id `pinId` (empty: its first unconnected
    // input), with `type` when given.
    HRESULT connectInput(const MediaType* type = nullptr, const std::string& pinId = {});
    // The filter's output pin with id `pinId` (empty: its first unconnected output, enumerated
    // after the input connected) to the fake input.
    HRESULT connectOutput(const MediaType* type = nullptr, const std::string& pinId = {});
    // connectInput() then connectOutput(); the first failure is returned.
    HRESULT connect();
    // Breaks every connection of the three filters (stopped first).
    void disconnect();

    // --- State (downstream first)
    HRESULT stop();
    HRESULT pause();
    // Pause (from stopped) and run; in Mode::Bare stream time 0 is `start` on the filters' clock.
    HRESULT run(ReferenceTime start = 0);
    FilterState state() const;

    // --- Pushing from upstream (on the calling thread)
    HRESULT push(const SampleSpec& sample);
    HRESULT pushEndOfStream();
    HRESULT pushBeginFlush();
    HRESULT pushEndFlush();
    HRESULT pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate = 1.0);
    // Runs `work` on the harness's source thread after earlier posted work; returns at once.
    void post(std::function<void()> work);
    // Waits until every posted work item has run.
    void waitPosted();

    // --- Downstream observations (any thread)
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
    RefPtr<IBaseFilter> filter_;
    Mode mode_;
    std::unique_ptr<FilterRegistry> ownRegistry_;
    RefPtr<FilterGraph> graph_;
    RefPtr<HarnessSource> source_;
    RefPtr<HarnessSink> sink_;
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tessaly::test
