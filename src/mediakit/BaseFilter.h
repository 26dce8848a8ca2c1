// BaseFilter: the kit's filter base. It keeps the state (Stopped, Paused, Running), the clock and
// stream start time, the graph membership and name, and activates its connected pins when
// streaming starts. Derived filters give their pins through GetPinCount/GetPin.
//
// Locks: the state lock (filterLock()) is taken by every state change and connection operation.
// Streaming threads never need it: the state, the clock and the event sink are readable without
// it (a state change may hold it while it waits for streaming calls to end).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "platform/Guid.h"

namespace tessaly {

class BasePin;

class BaseFilter : public IBaseFilter {
  public:
    // IBaseFilter
    Guid GetClassID() override { return clsid_; }
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;
    HRESULT GetState(uint32_t timeoutMs, FilterState* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(RefPtr<IReferenceClock>* clock) override;
    std::vector<RefPtr<IPin>> EnumPins() override;
    HRESULT FindPin(const std::string& id, RefPtr<IPin>* pin) override;
    HRESULT QueryFilterInfo(FilterInfo* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) override;

    // The pins, by index; GetPin may create them on first use. Pins live as long as the filter.
    virtual int GetPinCount() = 0;
    virtual BasePin* GetPin(int index) = 0;

    // Sends an event to the graph's event sink; E_NOTIMPL when not in a graph. Any thread.
    HRESULT NotifyEvent(long code, intptr_t param1, intptr_t param2);

    FilterState state() const { return state_.load(); }
    bool isActive() const { return state() != FilterState::Stopped; }
    std::recursive_mutex& filterLock() const { return *lock_; }
    IFilterGraph* graph() const;
    std::string name() const;
    // The clock (may be null) and the stream start time given to Run.
    RefPtr<IReferenceClock> clock() const;
    ReferenceTime streamStart() const;

  protected:
    // `lock` lets a derived class share one lock with its pins; null: the filter's own.
    explicit BaseFilter(const Guid& clsid, std::recursive_mutex* lock = nullptr);
    ~BaseFilter() override;

    mutable std::recursive_mutex ownLock_;
    std::recursive_mutex* lock_;
    std::atomic<FilterState> state_{FilterState::Stopped};
    mutable std::mutex clockMutex_;  // guards clock_ and start_
    RefPtr<IReferenceClock> clock_;
    ReferenceTime start_ = 0;
    IFilterGraph* graph_ = nullptr;
    std::atomic<IMediaEventSink*> sink_{nullptr};
    std::string name_;

  private:
    Guid clsid_;
};

}  // namespace tessaly
