// FakeSource: the fake upstream filter of a FilterHarness, one output pin built on the
// framework's BaseOutputPin, so connection, type negotiation and allocator negotiation are real.
//
// The pin offers the types given (partial types match as patterns when the peer proposes; empty
// offers none and takes any), asks its allocator for the properties given (default 4 buffers of
// 64 KiB; the peer's requirements raise them) and answers IMediaSeeking from a script
// (ScriptedSeeking) that records what the filter under test passed up.
//
// push() takes a buffer from the pin's real MemAllocator (blocking while none is free, like a
// real source), fills it and delivers it on the calling thread; it returns the receiving pin's
// answer (or the buffer's failure: VFW_E_NOT_COMMITTED when stopped, VFW_E_BUFFER_OVERFLOW when
// the data does not fit). Each source may be pushed from its own thread; one source from one
// thread at a time. The settings are made before connecting, from the test's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "mediakit/BaseFilter.h"
#include "mediakit/MediaType.h"
#include "mediakit/MemAllocator.h"
#include "platform/ReferenceTime.h"
#include "support/HarnessSeeking.h"

namespace tessaly::test {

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

class FakeSourcePin;

class FakeSource : public BaseFilter {
  public:
    FakeSource();
    ~FakeSource() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* pin() const;

    // --- Settings (before connecting)
    void setTypes(std::vector<MediaType> types);
    void setAllocator(const AllocatorProperties& props);
    // The allocator the connection settled on (null before).
    MemAllocator* allocator() const;
    ScriptedSeeking seeking() const;
    void setSeeking(const ScriptedSeeking& seeking);

    // --- Delivery (on the calling thread)
    HRESULT push(const SampleSpec& sample);
    // `data` with times and the sync-point flag, without copying it first.
    HRESULT push(std::span<const uint8_t> data, std::optional<ReferenceTime> start,
                 std::optional<ReferenceTime> stop, bool syncPoint = true);
    HRESULT pushEndOfStream();
    HRESULT pushBeginFlush();
    HRESULT pushEndFlush();
    HRESULT pushNewSegment(ReferenceTime start, ReferenceTime stop, double rate = 1.0);

  private:
    HRESULT deliver(std::span<const uint8_t> data, const SampleSpec& facts);

    std::unique_ptr<FakeSourcePin> pin_;
};

}  // namespace tessaly::test
