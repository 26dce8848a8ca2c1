/*
 * Walks the filter registry from categories to filters to their pins and writes nested log
 * elements on the way. DumpFilterCategories opens each category and hands its filters to
 * dumpFilter, which adds the module's file facts and calls dumpPin for each pin. A failed log
 * write ends the whole walk through RETURN_IF_FAILED, while a registry value that cannot be read
 * only leaves an attribute empty, a form shorter or an element out.
 */
#include "tracelog/FilterInventory.h"

#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "tracelog/FileInfo.h"
#include "tracelog/WriteStatus.h"

namespace tessaly {

namespace {

// A failed read and an empty value look the same to the callers, which need only test for an empty
// string.
std::string property(IMoniker* moniker, const char* name) {
    std::string value;
    if (failed(moniker->ReadProperty(name, &value)))
        return {};
    return value;
}

// Each flag bit is written as 0 or 1. Numbers count from zero within one filter, so its first pin
// is "pin 00".
HRESULT dumpPin(TraceLog& log, const RegPin& pin, unsigned number) {
    RETURN_IF_FAILED(log.BeginElement(
        "RegFilterPin",
        "name=\"pin %.2u\" many=\"%u\" output=\"%u\" rendered=\"%u\" zero=\"%u\" category=\"%s\"",
        number, (pin.flags & REG_PINFLAG_B_MANY) ? 1u : 0u,
        (pin.flags & REG_PINFLAG_B_OUTPUT) ? 1u : 0u,
        (pin.flags & REG_PINFLAG_B_RENDERER) ? 1u : 0u, (pin.flags & REG_PINFLAG_B_ZERO) ? 1u : 0u,
        TraceLog::GuidText(pin.category).c_str()));
    unsigned n = 0;
    for (const RegPinMedium& m : pin.mediums)
        RETURN_IF_FAILED(log.WriteElement(
            "RegPinMedium", "name=\"medium %.2u\" data1=\"0x%.8X\" data2=\"0x%.8X\" clsid=\"%s\"",
            n++, m.data1, m.data2, TraceLog::GuidText(m.clsid).c_str()));
    // Types are numbered separately from mediums: after "medium 00" and "medium 01" the first type
    // is "type 00".
    n = 0;
    for (const RegPinType& t : pin.types)
        RETURN_IF_FAILED(log.WriteElement(
            "RegPinType", "name=\"type %.2u\" majortype=\"%s\" subtype=\"%s\"", n++,
            TraceLog::GuidText(t.majorType).c_str(), TraceLog::GuidText(t.subType).c_str()));
    return log.EndElement("RegFilterPin");
}

HRESULT dumpFilter(TraceLog& log, IMoniker* moniker) {
    std::string name = TraceLog::Escape(property(moniker, "FriendlyName"));
    // A filter registered without a class id (a compressor known by its short name) has none.
    std::string clsid = property(moniker, "CLSID");
    // The null class id is turned into an empty text here, so the choice of form below has a
    // single test for a missing id.
    if (clsid == Guid().toString())
        clsid.clear();
    clsid = TraceLog::Escape(clsid);
    std::string displayName;
    // The result is not checked, since all four forms carry a displayname attribute.
    moniker->GetDisplayName(&displayName);
    displayName = TraceLog::Escape(displayName);
    FilterRegistration data;
    bool hasData = succeeded(readFilterData(moniker, &data));
    // What is unknown is left out rather than written empty. A filter with registration data but a
    // null class id takes the second form: merit and version, no clsid.
    if (hasData && !clsid.empty())
        RETURN_IF_FAILED(log.BeginElement(
            "RegFilter",
            "name=\"%s\" clsid=\"%s\" displayname=\"%s\" merit=\"0x%.8X\" version=\"%u\"",
            name.c_str(), clsid.c_str(), displayName.c_str(), data.merit, data.version));
    else if (hasData)
        RETURN_IF_FAILED(log.BeginElement(
            "RegFilter", "name=\"%s\" displayname=\"%s\" merit=\"0x%.8X\" version=\"%u\"",
            name.c_str(), displayName.c_str(), data.merit, data.version));
    else if (!clsid.empty())
        RETURN_IF_FAILED(log.BeginElement("RegFilter",
                                          "name=\"%s\" clsid=\"%s\" displayname=\"%s\"",
                                          name.c_str(), clsid.c_str(), displayName.c_str()));
    else
        RETURN_IF_FAILED(log.BeginElement("RegFilter", "name=\"%s\" displayname=\"%s\"",
                                          name.c_str(), displayName.c_str()));
    FilterEntry entry;
    // This does not depend on hasData, so a filter without registration data can still show its
    // module. Filters sharing a module each get their own FileInfo.
    if (succeeded(readFilterEntry(moniker, &entry)) && !entry.modulePath.empty())
        RETURN_IF_FAILED(WriteFileInfo(log, entry.modulePath));
    if (hasData) {
        unsigned n = 0;
        for (const RegPin& pin : data.pins)
            RETURN_IF_FAILED(dumpPin(log, pin, n++));
    }
    return log.EndElement("RegFilter");
}

}  // namespace

HRESULT DumpFilterCategories(TraceLog& log, FilterRegistry& registry) {
    RETURN_IF_FAILED(log.BeginElement("RegFilterCategories"));
    for (const RefPtr<IMoniker>& category :
         registry.enumerateCategory(CLSID_ActiveMovieCategories)) {
        std::string clsidText = property(category.get(), "CLSID");
        // The parsed id is needed to enumerate the category. Skipping comes before BeginElement,
        // so there is no element to end.
        std::optional<Guid> id = Guid::parse(clsidText);
        if (!id)
            continue;
        std::string name = property(category.get(), "FriendlyName");
        if (name.empty())
            name = clsidText;
        RETURN_IF_FAILED(log.BeginElement("RegFilterCategory", "name=\"%s\" clsid=\"%s\"",
                                          TraceLog::Escape(name).c_str(),
                                          TraceLog::GuidText(*id).c_str()));
        // A category without filters still gets its element, with nothing inside.
        for (const RefPtr<IMoniker>& filter : registry.enumerateCategory(*id))
            RETURN_IF_FAILED(dumpFilter(log, filter.get()));
        RETURN_IF_FAILED(log.EndElement("RegFilterCategory"));
    }
    return log.EndElement("RegFilterCategories");
}

}  // namespace tessaly
