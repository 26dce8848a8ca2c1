/*
 * Creation takes two steps, display name to moniker and moniker to filter, and either may fail.
 */
#include "engine/FilterCreation.h"

#include "mediakit/FilterRegistry.h"

namespace tessaly {

HRESULT CreateFilterFromDisplayName(const char* displayName, RefPtr<IBaseFilter>* filter,
                                    FilterRegistry* registry) {
    if (!displayName || !filter)
        return E_POINTER;
    // Cleared before the lookup, so that a failed parse cannot leave the caller's old filter in
    // place.
    filter->reset();
    FilterRegistry& catalogue = registry ? *registry : FilterRegistry::instance();
    RefPtr<IMoniker> moniker;
    HRESULT hr = catalogue.parseDisplayName(displayName, &moniker);
    if (failed(hr))
        return hr;
    if (!moniker)
        return E_UNEXPECTED;
    // A bind that succeeds without an object becomes E_UNEXPECTED, so a success code guarantees a
    // filter.
    hr = moniker->BindToObject(filter);
    if (failed(hr))
        filter->reset();
    else if (!*filter)
        hr = E_UNEXPECTED;
    return hr;
}

}  // namespace tessaly
