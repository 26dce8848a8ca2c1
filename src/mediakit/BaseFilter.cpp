/*
 * Drives a filter through Stopped, Paused and Running and passes the change on to its connected
 * pins. Pins are activated only on leaving Stopped and deactivated on returning to it, so moving
 * between Paused and Running touches none. State changes, pin lookup and graph membership use the
 * filter lock, while the clock and start time have a mutex of their own. State and event sink are
 * atomics, so streaming threads can read them while a state change holds the lock.
 */
#include "mediakit/BaseFilter.h"

#include "mediakit/BasePin.h"

namespace tessaly {

BaseFilter::BaseFilter(const Guid& clsid, std::recursive_mutex* lock)
    : lock_(lock ? lock : &ownLock_), clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::Stop() {
    std::lock_guard lock(*lock_);
    HRESULT result = S_OK;
    if (state_ != FilterState::Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->isConnected()) {
                HRESULT hr = pin->Inactive();
                // Keeps the first failure but still deactivates the remaining pins; the filter
                // ends up Stopped either way.
                if (failed(hr) && succeeded(result))
                    result = hr;
            }
        }
    }
    state_ = FilterState::Stopped;
    return result;
}

HRESULT BaseFilter::Pause() {
    std::lock_guard lock(*lock_);
    if (state_ == FilterState::Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->isConnected()) {
                HRESULT hr = pin->Active();
                if (failed(hr)) {
                    // Rolls back the pins activated before the failing one: if pin 2 fails, pins 0
                    // and 1 are deactivated again. Pin 2 itself gets no Inactive() call, so a
                    // failing Active() must clean up after itself. The state stays Stopped.
                    for (int j = 0; j < i; ++j) {
                        BasePin* done = GetPin(j);
                        if (done && done->isConnected())
                            done->Inactive();
                    }
                    return hr;
                }
            }
        }
    }
    state_ = FilterState::Paused;
    return S_OK;
}

HRESULT BaseFilter::Run(ReferenceTime start) {
    std::lock_guard lock(*lock_);
    {
        // Stored before the state changes, so whoever sees Running can already read the new start
        // time.
        std::lock_guard clockLock(clockMutex_);
        start_ = start;
    }
    if (state_ == FilterState::Stopped) {
        // Running always passes through Pause(), which activates the pins. It takes the filter
        // lock again, which works because the mutex is recursive.
        HRESULT hr = Pause();
        if (failed(hr))
            return hr;
    }
    state_ = FilterState::Running;
    return S_OK;
}

// Answers at once with the current state; the timeout is not used.
HRESULT BaseFilter::GetState(uint32_t, FilterState* state) {
    if (!state)
        return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(clockMutex_);
    clock_ = RefPtr<IReferenceClock>(clock);
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(RefPtr<IReferenceClock>* clock) {
    if (!clock)
        return E_POINTER;
    *clock = this->clock();
    return S_OK;
}

std::vector<RefPtr<IPin>> BaseFilter::EnumPins() {
    std::lock_guard lock(*lock_);
    std::vector<RefPtr<IPin>> pins;
    int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        // Null pins are left out, so the result can be shorter than GetPinCount().
        if (BasePin* pin = GetPin(i))
            pins.emplace_back(static_cast<IPin*>(pin));
    }
    return pins;
}

HRESULT BaseFilter::FindPin(const std::string& id, RefPtr<IPin>* pin) {
    if (!pin)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        BasePin* p = GetPin(i);
        if (p && p->QueryId() == id) {
            *pin = RefPtr<IPin>(static_cast<IPin*>(p));
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FilterInfo* info) {
    if (!info)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    info->name = name_;
    info->graph = graph_;
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, const std::string& name) {
    std::lock_guard lock(*lock_);
    // The graph is kept as a plain pointer without a reference, so it has to call this with null
    // before it goes away. The sink is stored separately for NotifyEvent(), which must not wait
    // for the filter lock.
    graph_ = graph;
    sink_.store(graph ? graph->eventSink() : nullptr);
    name_ = graph ? name : std::string();
    return S_OK;
}

HRESULT BaseFilter::NotifyEvent(long code, intptr_t param1, intptr_t param2) {
    IMediaEventSink* sink = sink_.load();
    if (!sink)
        return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

IFilterGraph* BaseFilter::graph() const {
    std::lock_guard lock(*lock_);
    return graph_;
}

std::string BaseFilter::name() const {
    std::lock_guard lock(*lock_);
    return name_;
}

RefPtr<IReferenceClock> BaseFilter::clock() const {
    std::lock_guard lock(clockMutex_);
    return clock_;
}

ReferenceTime BaseFilter::streamStart() const {
    std::lock_guard lock(clockMutex_);
    return start_;
}

}  // namespace tessaly
