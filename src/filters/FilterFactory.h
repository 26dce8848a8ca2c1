// The shape every own filter's factory shares (FilterControls.h): no aggregation, one reference
// handed to the caller, E_OUTOFMEMORY when the filter cannot be allocated.
#pragma once

#include <new>
#include <utility>

#include "mediakit/Filter.h"
#include "platform/Hresult.h"

namespace tessaly {

template <class Filter, class... Args>
HRESULT createOwnFilter(Unknown* outer, RefPtr<IBaseFilter>* result, Args&&... args) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (outer)
        return E_NOINTERFACE;
    try {
        *result = RefPtr<IBaseFilter>::adopt(new Filter(std::forward<Args>(args)...));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace tessaly
