// EventRecorder: enough of a graph for a filter under test to send its events to. Every event is
// recorded (code and both parameters) and can be waited for with a deadline; every other graph
// operation is refused. A test that needs more of the graph (a duration to answer, say) derives
// from it.
//
//   auto events = makeRef<EventRecorder>();
//   filter->JoinFilterGraph(events.get(), "Under test");
//   ... run ...
//   ASSERT_TRUE(events->waitFor(EC_COMPLETE));
//
// Threads: events arrive on any thread; every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mediakit/Filter.h"

namespace tessaly::test {

struct RecordedEvent {
    long code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
};

class EventRecorder : public IFilterGraph, public IMediaEventSink {
  public:
    HRESULT Notify(long code, intptr_t param1, intptr_t param2) override;

    // The first event with `code`, waiting for it up to `timeout`; none when it did not come.
    std::optional<RecordedEvent> waitFor(
        long code, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until `count` events with `code` have come; false at the deadline.
    bool waitForCount(long code, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<RecordedEvent> events() const;
    size_t count(long code) const;

    HRESULT AddFilter(IBaseFilter*, const std::string&) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    std::vector<RefPtr<IBaseFilter>> EnumFilters() override { return {}; }
    HRESULT FindFilterByName(const std::string&, RefPtr<IBaseFilter>*) override {
        return E_NOTIMPL;
    }
    HRESULT ConnectDirect(IPin*, IPin*, const MediaType*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT ReconnectEx(IPin*, const MediaType*) override { return E_NOTIMPL; }
    IMediaEventSink* eventSink() override { return this; }

  private:
    size_t countLocked(long code) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

}  // namespace tessaly::test
