// The media type rule the VideoProcessor's input and the VideoAnalyzer share: uncompressed
// bottom-up RGB24 video with a VIDEOINFOHEADER or VIDEOINFOHEADER2 block.
#pragma once

#include "mediakit/MediaType.h"
#include "platform/Hresult.h"

namespace tessaly {

// S_OK for MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo or FORMAT_VideoInfo2 whose
// block holds a bitmap header with a positive width and height and 24 bits per pixel; else
// VFW_E_TYPE_NOT_ACCEPTED. Top-down (negative height), empty and short-headed types are refused
// because every picture inside the filters is bottom-up and at least one pixel large.
HRESULT checkRgb24VideoType(const MediaType& type);

}  // namespace tessaly
