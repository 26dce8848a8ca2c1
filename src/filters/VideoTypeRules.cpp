/*
 * Checks identifiers first and the bitmap header last, so the format block is only parsed for
 * types that claim a supported layout.
 */
#include "filters/VideoTypeRules.h"

#include "filters/MediaTypeAccessors.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

HRESULT checkRgb24VideoType(const MediaType& type) {
    if (type.majorType != MEDIATYPE_Video || type.subType != MEDIASUBTYPE_RGB24)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type.formatType != FORMAT_VideoInfo && type.formatType != FORMAT_VideoInfo2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto header = FormatBitmapHeader(&type);
    // The missing header must be tested first, because the later conditions dereference it.
    if (!header || header->width <= 0 || header->height <= 0 || header->bitCount != 24)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

}  // namespace tessaly
