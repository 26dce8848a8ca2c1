/*
 * Builds the registry entries for the file source and for the splitters, one per identity, and
 * hands them to a registry. An entry pairs the pin description used to choose a filter with a
 * factory that creates it, so building the entries creates no filter.
 */
#include "avformat/DemuxRegistration.h"

#include "avformat/FileSource.h"
#include "avformat/SplitterFilter.h"
#include "avformat/SplitterIdentity.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

std::vector<FilterEntry> demuxFilterEntries(const std::string& modulePath) {
    std::vector<FilterEntry> entries;

    FilterEntry source;
    source.clsid = CLSID_AsyncReader;
    source.friendlyName = kFileSourceName;
    source.registration.merit = MERIT_UNLIKELY;
    RegPin sourceOut;
    sourceOut.flags = REG_PINFLAG_B_OUTPUT;
    sourceOut.types = {{MEDIATYPE_Stream, Guid{}}};
    source.registration.pins = {sourceOut};
    source.modulePath = modulePath;
    source.factory = [](RefPtr<IBaseFilter>* filter) { return FileSourceFilter::create(filter); };
    entries.push_back(std::move(source));

    for (const SplitterIdentity& identity : splitterIdentities()) {
        FilterEntry entry;
        entry.clsid = identity.clsid;
        entry.friendlyName = identity.friendlyName;
        entry.registration.merit = identity.merit;
        RegPin in;
        // An identity without subtypes registers a null subtype, which stands for any stream;
        // otherwise it gets one type per subtype.
        if (identity.inputSubtypes.empty()) {
            in.types.push_back({MEDIATYPE_Stream, Guid{}});
        } else {
            for (const Guid& subtype : identity.inputSubtypes)
                in.types.push_back({MEDIATYPE_Stream, subtype});
        }
        RegPin out;
        // The output pins depend on the file, which may have no stream of a kind or several.
        out.flags = REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY;
        out.types = {{MEDIATYPE_Video, Guid{}},
                     {MEDIATYPE_Audio, Guid{}},
                     {MEDIATYPE_Subtitle, Guid{}},
                     {MEDIATYPE_Text, Guid{}}};
        entry.registration.pins = {in, out};
        entry.modulePath = modulePath;
        // The factory keeps this pointer, not a copy, so the list behind splitterIdentities() must
        // outlive the entries.
        const SplitterIdentity* id = &identity;
        entry.factory = [id](RefPtr<IBaseFilter>* filter) {
            return SplitterFilter::create(*id, filter);
        };
        entries.push_back(std::move(entry));
    }
    return entries;
}

void registerDemuxComponents(FilterRegistry& registry, const std::string& modulePath) {
    for (FilterEntry& entry : demuxFilterEntries(modulePath))
        registry.registerFilter(std::move(entry));
}

}  // namespace tessaly
