/*
 * Stateless helpers for a component's connection and registration code: two act on live allocator
 * and graph objects and report through HRESULTs, the others only assemble registry values. The
 * pins from registrationPin and the callable from factoryOf have the types componentEntry takes.
 */
#include "codeckit/ComponentSupport.h"

#include <algorithm>

namespace tessaly {

HRESULT requestBuffers(MemAllocator* allocator, AllocatorProperties* request, int32_t count,
                       int32_t size) {
    if (size <= 0)
        return E_UNEXPECTED;
    // The request is raised in place and never lowered: cBuffers 2 with count 4 becomes 4, while 6
    // stays 6.
    request->cBuffers = std::max(request->cBuffers, count);
    request->cbBuffer = std::max(request->cbBuffer, size);
    AllocatorProperties actual;
    HRESULT hr = allocator->SetProperties(*request, &actual);
    if (failed(hr))
        return hr;
    return actual.cbBuffer >= size && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT reconnectOutput(BaseFilter* filter, BasePin* output, const MediaType& type) {
    if (!output->isConnected())
        return S_OK;
    // Tested after the connection, so an unconnected pin gets S_OK even while the filter is
    // active.
    if (filter->isActive())
        return VFW_E_NOT_STOPPED;
    IFilterGraph* graph = filter->graph();
    if (!graph)
        return VFW_E_NOT_IN_GRAPH;
    return graph->ReconnectEx(static_cast<IPin*>(output), &type);
}

RegPin registrationPin(bool output, const Guid& major, std::initializer_list<Guid> subtypes) {
    RegPin pin;
    pin.flags = output ? REG_PINFLAG_B_OUTPUT : 0;
    for (const Guid& sub : subtypes)
        pin.types.push_back(RegPinType{major, sub});
    return pin;
}

FilterEntry componentEntry(const ComponentIdentity& identity, RegPin input, RegPin output,
                           const std::string& modulePath, FilterFactory factory) {
    FilterEntry e;
    e.category = identity.category;
    e.clsid = identity.clsid;
    e.friendlyName = identity.friendlyName;
    e.shortName = identity.shortName;
    e.registration.merit = identity.merit;
    e.registration.pins = {std::move(input), std::move(output)};
    e.modulePath = modulePath;
    e.factory = std::move(factory);
    return e;
}

FilterFactory factoryOf(RefPtr<IBaseFilter> (*create)()) {
    // The lambda holds the function pointer by value, so the factory stays usable after this call
    // returns.
    return [create](RefPtr<IBaseFilter>* filter) -> HRESULT {
        if (!filter)
            return E_POINTER;
        *filter = create();
        return *filter ? S_OK : E_OUTOFMEMORY;
    };
}

}  // namespace tessaly
