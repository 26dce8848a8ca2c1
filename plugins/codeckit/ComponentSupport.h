// Small pieces every codec component shares: buffer requests, reconnecting an output whose type
// changed, and registry entries. Graph thread unless said otherwise.
#pragma once

#include <initializer_list>
#include <string>

#include "mediakit/BaseFilter.h"
#include "mediakit/BasePin.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MemAllocator.h"

namespace tessaly {

// Asks `allocator` for at least `count` buffers of at least `size` bytes (more when `request`,
// the downstream pin's wishes, says so). E_FAIL when less was granted, or SetProperties' failure.
HRESULT requestBuffers(MemAllocator* allocator, AllocatorProperties* request, int32_t count,
                       int32_t size);

// Reconnects a connected output pin of a stopped filter with `type` through the filter's graph:
// S_OK when not connected (nothing to do), VFW_E_NOT_STOPPED while streaming, VFW_E_NOT_IN_GRAPH
// without a graph, else the graph's answer.
HRESULT reconnectOutput(BaseFilter* filter, BasePin* output, const MediaType& type);

// A registration pin taking (or giving, `output`) the subtypes of one major type.
RegPin registrationPin(bool output, const Guid& major, std::initializer_list<Guid> subtypes);

// A registry entry; `shortName` empty for "@device:sw:" entries.
struct ComponentIdentity {
    Guid category;
    Guid clsid;
    std::string friendlyName;
    std::string shortName;
    uint32_t merit = MERIT_DO_NOT_USE;
};
FilterEntry componentEntry(const ComponentIdentity& identity, RegPin input, RegPin output,
                           const std::string& modulePath, FilterFactory factory);
// A factory around a creation function.
FilterFactory factoryOf(RefPtr<IBaseFilter> (*create)());

}  // namespace tessaly
