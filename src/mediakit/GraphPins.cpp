/*
 * Answers questions about how filters are wired together, using only what pins and filters report
 * about themselves. Most queries build on two steps: pinsOf selects pins by direction, and peerOf
 * follows a connection to its other end. Failures and null pins are turned into empty results, so
 * callers can chain the calls without checking each one.
 */
#include "mediakit/GraphPins.h"

#include <algorithm>

namespace tessaly {

std::vector<RefPtr<IPin>> pinsOf(IBaseFilter* filter, PinDirection direction) {
    std::vector<RefPtr<IPin>> pins;
    if (!filter)
        return pins;
    for (RefPtr<IPin>& pin : filter->EnumPins())
        if (pin && pin->QueryDirection() == direction)
            pins.push_back(std::move(pin));
    return pins;
}

RefPtr<IPin> firstUnconnectedPin(IBaseFilter* filter, PinDirection direction) {
    for (RefPtr<IPin>& pin : pinsOf(filter, direction))
        if (!isPinConnected(pin.get()))
            return pin;
    return {};
}

RefPtr<IPin> peerOf(IPin* pin) {
    RefPtr<IPin> peer;
    if (!pin || failed(pin->ConnectedTo(&peer)))
        return {};
    return peer;
}

bool isPinConnected(IPin* pin) {
    return peerOf(pin) != nullptr;
}

IBaseFilter* filterOf(IPin* pin) {
    if (!pin)
        return nullptr;
    PinInfo info;
    if (failed(pin->QueryPinInfo(&info)))
        return nullptr;
    return info.filter;
}

std::vector<MediaType> pinTypes(IPin* pin) {
    if (!pin)
        return {};
    MediaType connection;
    // A connected pin gives just its agreed type, even if it could offer others.
    if (succeeded(pin->ConnectionMediaType(&connection)))
        return {connection};
    return pin->EnumMediaTypes();
}

bool pinHasMajorType(IPin* pin, const Guid& majorType) {
    std::vector<MediaType> types = pinTypes(pin);
    return std::any_of(types.begin(), types.end(),
                       [&](const MediaType& t) { return t.majorType == majorType; });
}

namespace {
std::vector<RefPtr<IBaseFilter>> neighbours(IBaseFilter* filter, PinDirection direction) {
    std::vector<RefPtr<IBaseFilter>> result;
    for (const RefPtr<IPin>& pin : pinsOf(filter, direction)) {
        RefPtr<IPin> peer = peerOf(pin.get());
        IBaseFilter* other = filterOf(peer.get());
        if (!other)
            continue;
        // Two pins leading to the same filter, such as both outputs of a splitter into one muxer,
        // give one entry.
        bool known = std::any_of(result.begin(), result.end(),
                                 [&](const RefPtr<IBaseFilter>& f) { return f.get() == other; });
        if (!known)
            result.emplace_back(other);
    }
    return result;
}
}  // namespace

std::vector<RefPtr<IBaseFilter>> downstreamOf(IBaseFilter* filter) {
    return neighbours(filter, PinDirection::Output);
}

std::vector<RefPtr<IBaseFilter>> upstreamOf(IBaseFilter* filter) {
    return neighbours(filter, PinDirection::Input);
}

HRESULT disconnectBoth(IPin* pin) {
    // The peer is looked up and held first, because the link that leads to it is gone once the
    // pins disconnect.
    RefPtr<IPin> peer = peerOf(pin);
    if (!peer)
        return S_FALSE;
    HRESULT hr = peer->Disconnect();
    HRESULT own = pin->Disconnect();
    // Both sides are disconnected even if the peer fails, and the peer's failure is the one
    // reported.
    return failed(hr) ? hr : own;
}

}  // namespace tessaly
