// Small queries over filters and their pins, shared by the filter graph, the capture graph builder
// and the test harness. They call only the pin and filter contracts (Pin.h, Filter.h), so they work
// on any filter, ours or a plugin's. Called on the thread that builds the graph.
#pragma once

#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/MediaType.h"
#include "mediakit/Pin.h"
#include "platform/Guid.h"

namespace tessaly {

// The filter's pins of one direction, in the filter's order.
std::vector<RefPtr<IPin>> pinsOf(IBaseFilter* filter, PinDirection direction);
// The first pin of that direction that is not connected, or null.
RefPtr<IPin> firstUnconnectedPin(IBaseFilter* filter, PinDirection direction);
// The connected peer, or null.
RefPtr<IPin> peerOf(IPin* pin);
bool isPinConnected(IPin* pin);
// The filter the pin belongs to (no reference added), or null.
IBaseFilter* filterOf(IPin* pin);
// The types that describe a pin: its connection type when connected, else the types it offers.
std::vector<MediaType> pinTypes(IPin* pin);
// Whether one of pinTypes() has this major type.
bool pinHasMajorType(IPin* pin, const Guid& majorType);
// The filters connected to the filter's output pins (downstream) or input pins (upstream), once
// each, in pin order.
std::vector<RefPtr<IBaseFilter>> downstreamOf(IBaseFilter* filter);
std::vector<RefPtr<IBaseFilter>> upstreamOf(IBaseFilter* filter);
// Disconnects both sides of a connected pin. S_FALSE when it was not connected.
HRESULT disconnectBoth(IPin* pin);

}  // namespace tessaly
