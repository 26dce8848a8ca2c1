// The type rules the fake pins of the FilterHarness share: a list of types accepted as patterns
// (empty accepts every type) and proposed in order.
#pragma once

#include <algorithm>
#include <vector>

#include "mediakit/MediaType.h"

namespace tessaly::test {

inline bool matchesAny(const MediaType& type, const std::vector<MediaType>& patterns) {
    if (patterns.empty())
        return true;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const MediaType& p) { return type.matchesPartial(p); });
}

inline HRESULT typeAt(const std::vector<MediaType>& types, int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (size_t(position) >= types.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = types[size_t(position)];
    return S_OK;
}

}  // namespace tessaly::test
