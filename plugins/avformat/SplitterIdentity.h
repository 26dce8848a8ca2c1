// The identities under which the one splitter implementation is registered: class id, friendly
// name, the container subtypes of MEDIATYPE_Stream its input takes, and its merit. Every friendly
// name contains "Splitter", so the graph builder's preference rules admit them; "MP4 Splitter",
// "MPEG Splitter" and "FLV Splitter" are the names the preferred list asks for by name.
//
//   AVI Splitter        CLSID_AviSplitter          Avi                                normal
//   MP4 Splitter        CLSID_Mp4Splitter          Mp4Container                       normal
//   MPEG Splitter       CLSID_MpegSplitter         MPEG2_PROGRAM, MPEG2_TRANSPORT,    normal
//                                                  MPEG1System
//   FLV Splitter        CLSID_FlvSplitter          FlvContainer                       normal
//   Matroska Splitter   CLSID_MatroskaSplitter     Matroska (also WebM)               normal
//   Ogg Splitter        CLSID_SplitterPackOgg      OggContainer                       normal
//   ASF Splitter        CLSID_SplitterPackAsf      Asf                                normal
//   Elementary Stream   CLSID_SplitterPackRaw      RawElementary, DvContainer         normal
//     Splitter
//   Generic Media       CLSID_SplitterPackGeneric  any subtype                        unlikely
//     Splitter
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Guid.h"

namespace tessaly {

// Class ids of our own for the splitters the program names only by friendly name.
inline constexpr Guid CLSID_Mp4Splitter = "{490B324A-CDD7-4F03-922D-498EC0DA1EFD}"_guid;
inline constexpr Guid CLSID_MpegSplitter = "{A94B1AA7-3449-4024-82B8-D6EAB7B61713}"_guid;
inline constexpr Guid CLSID_FlvSplitter = "{1FFB9ACA-6F16-4F2B-A86F-E8A12C1CA89E}"_guid;

struct SplitterIdentity {
    Guid clsid;
    const char* friendlyName;
    std::vector<Guid> inputSubtypes;  // empty: any MEDIATYPE_Stream subtype
    uint32_t merit;

    bool accepts(const Guid& streamSubtype) const;
};

// The identities in registration order. The table lives for the whole process.
std::span<const SplitterIdentity> splitterIdentities();
// The identity with this class id, or null.
const SplitterIdentity* findSplitterIdentity(const Guid& clsid);

}  // namespace tessaly
