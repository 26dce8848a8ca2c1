/*
 * Both functions try the codec's own dialog first and turn to property pages only when the filter
 * lacks that interface, so the test and the display take the same route.
 */
#include "engine/EncoderProperties.h"

#include "mediakit/ComponentInterfaces.h"

namespace tessaly {

HRESULT HasEncoderProperties(IBaseFilter* filter, void* parentWidget) {
    if (!filter)
        return S_FALSE;
    // A filter with this interface is judged by it alone: any answer but S_OK, a failure included,
    // becomes S_FALSE, and its property pages are not asked about.
    if (RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(filter))
        return dialogs->ShowDialog(VfwCompressDialog_QueryConfig, parentWidget) == S_OK ? S_OK
                                                                                        : S_FALSE;
    if (RefPtr<ISpecifyPropertyPages> pages = query<ISpecifyPropertyPages>(filter)) {
        FilterInfo info;
        // A failure here counts as having no properties, unlike a failed page count, whose code is
        // returned. ShowEncoderProperties returns the code in both cases.
        if (failed(filter->QueryFilterInfo(&info)))
            return S_FALSE;
        uint32_t count = 0;
        HRESULT hr = pages->GetPageCount(&count);
        if (failed(hr))
            return hr;
        return count > 0 ? S_OK : S_FALSE;
    }
    return S_FALSE;
}

HRESULT ShowEncoderProperties(const std::string& caption, IBaseFilter* filter, void* parentWidget) {
    if (!filter)
        return E_POINTER;
    if (RefPtr<IAMVfwCompressDialogs> dialogs = query<IAMVfwCompressDialogs>(filter))
        return dialogs->ShowDialog(VfwCompressDialog_Config, parentWidget);
    RefPtr<ISpecifyPropertyPages> pages = query<ISpecifyPropertyPages>(filter);
    if (!pages)
        return E_NOINTERFACE;
    FilterInfo info;
    HRESULT hr = filter->QueryFilterInfo(&info);
    if (failed(hr))
        return hr;
    return pages->ShowPages(caption, parentWidget);
}

}  // namespace tessaly
