/*
 * Holds the fixed table that lets one splitter implementation appear as several filters, and
 * answers which stream subtypes an entry takes and which entry belongs to a class id.
 */
#include "avformat/SplitterIdentity.h"

#include <algorithm>

#include "mediakit/Filter.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

// The empty list needs its own test, since a search in it would find nothing and refuse every
// subtype.
bool SplitterIdentity::accepts(const Guid& streamSubtype) const {
    if (inputSubtypes.empty())
        return true;
    return std::find(inputSubtypes.begin(), inputSubtypes.end(), streamSubtype) !=
           inputSubtypes.end();
}

std::span<const SplitterIdentity> splitterIdentities() {
    // Built on the first call and never changed afterwards, so spans, pointers and the reference
    // each SplitterFilter keeps stay valid.
    static const std::vector<SplitterIdentity> kIdentities = {
        {CLSID_AviSplitter, "AVI Splitter", {MEDIASUBTYPE_Avi}, MERIT_NORMAL},
        {CLSID_Mp4Splitter, "MP4 Splitter", {MEDIASUBTYPE_Mp4Container}, MERIT_NORMAL},
        {CLSID_MpegSplitter,
         "MPEG Splitter",
         {MEDIASUBTYPE_MPEG2_PROGRAM, MEDIASUBTYPE_MPEG2_TRANSPORT, MEDIASUBTYPE_MPEG1System},
         MERIT_NORMAL},
        {CLSID_FlvSplitter, "FLV Splitter", {MEDIASUBTYPE_FlvContainer}, MERIT_NORMAL},
        {CLSID_MatroskaSplitter, "Matroska Splitter", {MEDIASUBTYPE_Matroska}, MERIT_NORMAL},
        {CLSID_SplitterPackOgg, "Ogg Splitter", {MEDIASUBTYPE_OggContainer}, MERIT_NORMAL},
        {CLSID_SplitterPackAsf, "ASF Splitter", {MEDIASUBTYPE_Asf}, MERIT_NORMAL},
        {CLSID_SplitterPackRaw,
         "Elementary Stream Splitter",
         {MEDIASUBTYPE_RawElementary, MEDIASUBTYPE_DvContainer},
         MERIT_NORMAL},
        {CLSID_SplitterPackGeneric, "Generic Media Splitter", {}, MERIT_UNLIKELY},
    };
    return kIdentities;
}

const SplitterIdentity* findSplitterIdentity(const Guid& clsid) {
    // Iterating by reference matters: the returned address must point into the table, not at a
    // loop copy.
    for (const auto& identity : splitterIdentities())
        if (identity.clsid == clsid)
            return &identity;
    return nullptr;
}

}  // namespace tessaly
