// The filter contract, the clock and what a filter sees of its graph.
//
// A filter lives as long as references to it exist; a graph holds one while the filter is in it.
// State changes (Stop, Pause, Run), SetSyncSource, JoinFilterGraph and pin enumeration are called
// on the thread that controls the graph; GetState may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediakit/MediaType.h"
#include "mediakit/Pin.h"
#include "mediakit/Unknown.h"
#include "platform/Guid.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class IFilterGraph;

enum class FilterState { Stopped = 0, Paused = 1, Running = 2 };

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

struct FilterInfo {
    std::string name;               // the name the filter was given when it joined its graph
    IFilterGraph* graph = nullptr;  // no reference is held
};

// A clock in 100-ns units that only moves forward.
class IReferenceClock : public virtual Unknown {
  public:
    virtual ReferenceTime GetTime() = 0;
};

// Where filters send events (the graph implements it). May be called from any thread.
class IMediaEventSink : public virtual Unknown {
  public:
    virtual HRESULT Notify(long code, intptr_t param1, intptr_t param2) = 0;
};

class IBaseFilter : public virtual Unknown {
  public:
    virtual Guid GetClassID() = 0;

    // State changes. Pause from Stopped starts streaming (allocators committed, threads
    // started); Stop from any state ends it and returns only when no streaming call of this
    // filter is still running. Run(start): stream time 0 is `start` on the filter's clock.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(ReferenceTime start) = 0;
    // The state; VFW_S_STATE_INTERMEDIATE while a pause has not completed within `timeoutMs`
    // (a renderer waiting for its first sample), kInfinite to wait.
    virtual HRESULT GetState(uint32_t timeoutMs, FilterState* state) = 0;

    // The clock to run against, or null for none (render as fast as possible).
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(RefPtr<IReferenceClock>* clock) = 0;

    // The pins in their current order. Filters with pins that come and go (splitters, muxes)
    // never destroy a pin before the filter itself, so a held pin stays valid.
    virtual std::vector<RefPtr<IPin>> EnumPins() = 0;
    // The pin whose QueryId() equals `id`, or VFW_E_NOT_FOUND.
    virtual HRESULT FindPin(const std::string& id, RefPtr<IPin>* pin) = 0;
    virtual HRESULT QueryFilterInfo(FilterInfo* info) = 0;
    // Called by the graph: joining (graph and name) and leaving (null graph). The filter keeps
    // no reference on the graph.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) = 0;
};

// What filters use of the graph they belong to (the graph implements it; FilterGraph.h).
class IFilterGraph : public virtual Unknown {
  public:
    // Adds a filter under a name unique in the graph (a taken name gets " 0001", " 0002", ...
    // appended and VFW_S_DUPLICATE_NAME is returned; an empty name is made up).
    virtual HRESULT AddFilter(IBaseFilter* filter, const std::string& name) = 0;
    // Disconnects the filter's pins and removes it. VFW_E_NOT_FOUND when it is not in the graph.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The filters in the order they were added.
    virtual std::vector<RefPtr<IBaseFilter>> EnumFilters() = 0;
    virtual HRESULT FindFilterByName(const std::string& name, RefPtr<IBaseFilter>* filter) = 0;
    // Connects exactly these two pins (no filters inserted), with `type` when given.
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* type) = 0;
    // Disconnects one pin (the caller disconnects the peer too).
    virtual HRESULT Disconnect(IPin* pin) = 0;
    // Disconnects a connected pin and its peer and connects them again, with `type` or with the
    // current type when null (so that the allocator is negotiated again).
    virtual HRESULT ReconnectEx(IPin* pin, const MediaType* type) = 0;
    // The graph's event sink, which filters notify.
    virtual IMediaEventSink* eventSink() = 0;
};

// Filter merits of the registry (intelligent connection only inserts filters above
// MERIT_DO_NOT_USE, best first).
inline constexpr uint32_t MERIT_PREFERRED = 0x800000;
inline constexpr uint32_t MERIT_NORMAL = 0x600000;
inline constexpr uint32_t MERIT_UNLIKELY = 0x400000;
inline constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;
inline constexpr uint32_t MERIT_SW_COMPRESSOR = 0x100000;

}  // namespace tessaly
