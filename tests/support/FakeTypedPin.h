// FakeTypedPin: the type rules the fake pins of the FilterHarness share, over either pin base: a
// list of types accepted as patterns (empty accepts every type) and proposed in order. Set before
// connecting.
#pragma once

#include <algorithm>
#include <vector>

#include "mediakit/MediaType.h"

namespace tessaly::test {

template <class PinBase>
class FakeTypedPin : public PinBase {
  public:
    using PinBase::PinBase;

    std::vector<MediaType> types;

    HRESULT CheckMediaType(const MediaType& type) override {
        bool accepted = types.empty() ||
                        std::any_of(types.begin(), types.end(),
                                    [&](const MediaType& p) { return type.matchesPartial(p); });
        return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        if (size_t(position) >= types.size())
            return VFW_S_NO_MORE_ITEMS;
        *type = types[size_t(position)];
        return S_OK;
    }
};

}  // namespace tessaly::test
