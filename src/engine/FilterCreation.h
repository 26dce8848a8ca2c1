// Creating filters named by a device moniker display name ("@device:sw:{category}\\{clsid}" or
// "@device:cm:{category}\\shortname"): the encoders of the fixed formats, the user's encoders of
// the combos. Called on the thread that builds graphs.
#pragma once

#include "mediakit/Filter.h"
#include "platform/Hresult.h"

namespace tessaly {

class FilterRegistry;

// Parses `displayName` in `registry` (the process-wide one when null) and creates the filter it
// names into *filter. E_POINTER for a null display name or out pointer; otherwise the parse
// failure (E_INVALIDARG for malformed text, VFW_E_NOT_FOUND when nothing is registered under the
// name) or the creation result. *filter is null on any failure.
HRESULT CreateFilterFromDisplayName(const char* displayName, RefPtr<IBaseFilter>* filter,
                                    FilterRegistry* registry = nullptr);

}  // namespace tessaly
