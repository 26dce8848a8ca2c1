// FakeSink: a fake downstream filter with one input pin built on the framework's BaseInputPin,
// for a FilterHarness (one per output pin of the filter under test) or on its own in a graph.
//
// The pin accepts the types given (partial types match as patterns; empty accepts every type and
// proposes none), proposes them in that order, optionally offers its own allocator and states
// allocator requirements. It records every sample (a copy, see ReceivedSample) and every
// end-of-stream, flush and new-segment call. Receive answers a chosen code (default S_OK), and
// can be held: blockReceive() holds every Receive from now on, blockAfter(n) lets n more pass
// first; a held Receive returns once unblockReceive() is called, a flush begins or the sink stops
// (the block stays set for the calls that follow, until unblockReceive()).
//
// In a graph the sink reports EC_COMPLETE at end of stream like a renderer (when running, or at
// the next Run).
//
// Threads: settings are made before connecting, from the test's thread; samples arrive on any
// thread; every observation and wait may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/MediaType.h"
#include "mediakit/MemAllocator.h"
#include "platform/ReferenceTime.h"

namespace tessaly::test {

// One sample as the fake input pin saw it.
struct ReceivedSample {
    std::vector<uint8_t> data;  // the actual data (empty when the sink keeps no data)
    size_t size = 0;            // GetActualDataLength
    HRESULT timeResult = VFW_E_SAMPLE_TIME_NOT_SET;  // GetTime's answer
    ReferenceTime start = 0, stop = 0;
    std::optional<std::pair<int64_t, int64_t>> mediaTime;
    bool syncPoint = false, discontinuity = false, preroll = false;
    std::optional<MediaType> attachedType;  // the type change the sample carried
    MediaType type;                         // the pin's type once the sample was taken
    int segment = 0;                        // NewSegment calls before it
    int flushes = 0;                        // BeginFlush calls before it

    bool hasStart() const { return timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME; }
    bool hasStop() const { return timeResult == S_OK; }
};

struct SegmentCall {
    ReferenceTime start = 0, stop = 0;
    double rate = 1.0;
};

class FakeSinkPin;

class FakeSink : public BaseFilter {
  public:
    using Timeout = std::chrono::milliseconds;

    FakeSink();
    ~FakeSink() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Run(ReferenceTime start) override;
    IPin* pin() const;

    // --- Settings (before connecting)
    // Accepted types; empty accepts every type (and proposes none).
    void setTypes(std::vector<MediaType> types);
    // Whether the pin offers its own allocator (default yes), and the requirements it states
    // (default none).
    void setAllocator(bool offersOwn, std::optional<AllocatorProperties> requirements = {});
    // Whether samples are copied with their data (default yes); without, only the facts and the
    // size are kept (for long runs of large pictures).
    void setKeepData(bool keep);
    // Takes the types, allocator settings and data keeping of `other`.
    void copySettings(const FakeSink& other);
    // The allocator the connection settled on (null before).
    MemAllocator* allocator() const;
    // The type of the connection (empty when not connected).
    MediaType connectedType() const;

    // --- Observations
    std::vector<ReceivedSample> received() const;
    size_t receivedCount() const;
    int endOfStreamCount() const;
    int beginFlushCount() const;
    int endFlushCount() const;
    std::vector<SegmentCall> segments() const;
    // Forgets the samples and calls recorded so far.
    void clearReceived();
    // Wait up to `timeout` until `count` samples / an end of stream have arrived.
    bool waitForSamples(size_t count, Timeout timeout = std::chrono::seconds(5)) const;
    bool waitForEndOfStream(Timeout timeout = std::chrono::seconds(5)) const;

    // --- Receive
    void blockReceive() { blockAfter(0); }
    // Receive calls hold (after recording their sample) once `count` more have passed.
    void blockAfter(int count);
    void unblockReceive();
    // Waits until a Receive call is being held.
    bool waitUntilReceiveHeld(Timeout timeout = std::chrono::seconds(5)) const;
    // The code Receive answers after recording the sample (default S_OK).
    void setReceiveResult(HRESULT hr);

  private:
    friend class FakeSinkPin;
    void reportComplete();
    template <class Done>
    bool waitFor(Timeout timeout, Done done) const;

    std::unique_ptr<FakeSinkPin> pin_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_.
    std::vector<ReceivedSample> samples_;
    int eosCount_ = 0, beginFlushCount_ = 0, endFlushCount_ = 0;
    std::vector<SegmentCall> segments_;
    bool keepData_ = true;
    int blockAfter_ = -1;  // -1: never
    int held_ = 0;
    bool pendingComplete_ = false;
    HRESULT receiveResult_ = S_OK;
};

}  // namespace tessaly::test
