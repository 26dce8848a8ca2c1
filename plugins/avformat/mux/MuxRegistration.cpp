/*
 * Builds the registry entries of three multiplexers from one template and hands them to a
 * registry. multiplexerEntries() gives each class id its name, accepted major types and factory
 * through entry(), and registerMultiplexers() moves the results into the registry. Another
 * multiplexer is added with one more push_back in that list.
 */
#include "avformat/mux/MuxRegistration.h"

#include "avformat/mux/AsfWriter.h"
#include "avformat/mux/AviMux.h"
#include "avformat/mux/MatroskaMux.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

FilterEntry entry(const Guid& clsid, const char* name, std::vector<Guid> inputMajors,
                  FilterFactory factory, const std::string& modulePath) {
    FilterEntry e;
    e.clsid = clsid;
    e.friendlyName = name;
    e.registration.merit = MERIT_DO_NOT_USE;
    RegPin in;
    in.flags = REG_PINFLAG_B_MANY | REG_PINFLAG_B_RENDERER;
    // Only the major type is set; the subtype stays a default Guid, so no particular subtype is
    // listed here.
    for (const Guid& major : inputMajors)
        in.types.push_back({major, Guid{}});
    e.registration.pins = {in};
    e.modulePath = modulePath;
    e.factory = std::move(factory);
    return e;
}

}  // namespace

std::vector<FilterEntry> multiplexerEntries(const std::string& modulePath) {
    std::vector<FilterEntry> entries;
    entries.push_back(entry(CLSID_AviMux, kAviMuxName,
                            {MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Text}, AviMux::Create,
                            modulePath));
    entries.push_back(entry(CLSID_MatroskaMuxer, kMatroskaMuxName,
                            {MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Subtitle, MEDIATYPE_Text},
                            MatroskaMux::Create, modulePath));
    entries.push_back(entry(CLSID_WMAsfWriter, kAsfWriterName, {MEDIATYPE_Video, MEDIATYPE_Audio},
                            AsfWriter::Create, modulePath));
    return entries;
}

void registerMultiplexers(FilterRegistry& registry, const std::string& modulePath) {
    // The returned temporary lives until the loop ends, so its entries can be moved from.
    for (FilterEntry& e : multiplexerEntries(modulePath))
        registry.registerFilter(std::move(e));
}

}  // namespace tessaly
