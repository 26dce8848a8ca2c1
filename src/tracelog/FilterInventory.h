// The media components' inventory in the trace log, written once at start-up after the main
// window exists:
//
//   RegFilterCategories
//     RegFilterCategory  name clsid, one per category of the filter registry
//       RegFilter        name [clsid] displayname [merit version], one per registered filter
//         FileInfo       (tracelog/FileInfo.h) of the module that implements it, when known
//         RegFilterPin   name="pin %.2u" many output rendered zero category, per registered pin
//           RegPinMedium name="medium %.2u" data1 data2 clsid
//           RegPinType   name="type %.2u" majortype subtype
//
// The categories are those of the registry's category of categories, in registration order; a
// category whose class id text does not parse is skipped, one whose friendly name cannot be read
// is named by its class id text. "RegFilter" takes one of four forms by whether the filter has
// registration data and a class id (names, class ids and display names escaped; the null class id
// of a compressor known by its short name counts as none). The module of
// a filter is the file its registry entry names (the component module that registered it).
//
// Threading: call with the log's lock held and the log open. Returns the first failed log write
// and stops there, else S_OK.
#pragma once

#include "platform/Hresult.h"
#include "tracelog/TraceLog.h"

namespace tessaly {

class FilterRegistry;

HRESULT DumpFilterCategories(TraceLog& log, FilterRegistry& registry);

}  // namespace tessaly
