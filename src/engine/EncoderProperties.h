// The "Properties..." buttons of the encoder combos: whether a held encoder has a configuration
// dialog or property pages, and showing them. Settings the user changes stay with the filter
// instance (and the codec's own storage); they reach a conversion through the user's encoder of
// the AVI and MKV formats only.
//
// Called on the user-interface thread. `parentWidget` is the window the dialog belongs to (a
// QWidget*, opaque here), or null.
#pragma once

#include <string>

#include "mediakit/Filter.h"
#include "platform/Hresult.h"

namespace tessaly {

// S_OK when `filter` has a configuration dialog (IAMVfwCompressDialogs answers QueryConfig with
// S_OK) or at least one property page (ISpecifyPropertyPages); S_FALSE when it has neither, or
// for a null filter; the failure code when the page count cannot be read.
HRESULT HasEncoderProperties(IBaseFilter* filter, void* parentWidget);

// Shows the codec's configuration dialog, or else the filter's property pages titled `caption`,
// and returns once they are closed with the dialog's result. E_POINTER for a null filter,
// E_NOINTERFACE when the filter has neither.
HRESULT ShowEncoderProperties(const std::string& caption, IBaseFilter* filter, void* parentWidget);

}  // namespace tessaly
