// FilterRegistry: the process-wide catalogue of media components, by category (legacy filters,
// video compressors, audio compressors, ...). Each entry has a friendly name, a class id, a
// display name, a merit, registration data (pins with the media types they take), the module
// that implements it and a factory. Monikers (IMoniker) stand for entries before they are
// created: intelligent connection offers them to the graph-builder callback, the device
// enumerator lists them, and display names parse back into them.
//
// Display names: "@device:sw:{category}\\{clsid}" for software filters, and
// "@device:cm:{category}\\shortname" for compressors registered with a short name.
//
// Plugins register their entries from their registration function (PluginLoader.h); tests may
// register entries directly. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/Filter.h"
#include "mediakit/GraphInterfaces.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/MediaType.h"
#include "mediakit/PluginLoader.h"
#include "platform/Guid.h"

namespace tessaly {

// Registration pin flags.
inline constexpr uint32_t REG_PINFLAG_B_ZERO = 0x1;
inline constexpr uint32_t REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr uint32_t REG_PINFLAG_B_MANY = 0x4;
inline constexpr uint32_t REG_PINFLAG_B_OUTPUT = 0x8;

struct RegPinType {
    Guid majorType;
    Guid subType;  // null: any subtype of the major type
};

struct RegPinMedium {
    Guid clsid;
    uint32_t data1 = 0;
    uint32_t data2 = 0;
};

struct RegPin {
    uint32_t flags = 0;  // REG_PINFLAG_B_*
    uint32_t instances = 1;
    Guid category;
    std::vector<RegPinMedium> mediums;
    std::vector<RegPinType> types;
    bool isOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
};

// Registration data (version 2: pins with flags, mediums and a category).
struct FilterRegistration {
    uint32_t version = 2;
    uint32_t merit = MERIT_DO_NOT_USE;
    std::vector<RegPin> pins;
};

using FilterFactory = std::function<HRESULT(RefPtr<IBaseFilter>* filter)>;

struct FilterEntry {
    Guid category = CLSID_LegacyAmFilterCategory;
    Guid clsid;
    std::string friendlyName;
    std::string shortName;  // set for "@device:cm:" entries (compressors): "xvid", "x264", ...
    FilterRegistration registration;
    std::string modulePath;  // the file that implements it (for version and fingerprint)
    FilterFactory factory;

    std::string displayName() const;
    uint32_t merit() const { return registration.merit; }
};

class FilterRegistry {
  public:
    FilterRegistry();
    ~FilterRegistry();

    // The process-wide registry. The first call loads the plugin folders (PluginLoader); what
    // failed to load is listed in pluginReport() and written to standard error, never fatal.
    // A plugin's registration function must use the registry it is given, not instance().
    static FilterRegistry& instance();

    // Adds an entry (and its category to the category of categories when new). An entry with
    // the same display name replaces the earlier one.
    void registerFilter(FilterEntry entry);
    // Names a category (the category of categories lists it under this name).
    void registerCategory(const Guid& category, const std::string& friendlyName);
    // Removes every entry (tests).
    void clear();

    // Monikers of a category's entries in registration order (the system device enumerator).
    // CLSID_ActiveMovieCategories lists the categories themselves.
    std::vector<RefPtr<IMoniker>> enumerateCategory(const Guid& category) const;
    // Parses a display name into a moniker (MkParseDisplayName). MK_E_SYNTAX-like failure
    // (E_INVALIDARG) for malformed text, VFW_E_NOT_FOUND when nothing is registered under it.
    HRESULT parseDisplayName(const std::string& displayName, RefPtr<IMoniker>* moniker) const;
    // Creates the first registered filter with this class id (any category): the factory's
    // result, or VFW_E_NOT_FOUND when nothing is registered under it.
    HRESULT createFilter(const Guid& clsid, RefPtr<IBaseFilter>* filter) const;
    // The moniker of the first entry with this class id (any category), or null.
    RefPtr<IMoniker> findClassId(const Guid& clsid) const;
    // Entries of the legacy-filter category, merit above MERIT_DO_NOT_USE, that have an input
    // pin registered for `type` (a registered null subtype or MEDIATYPE_NULL matches anything),
    // best merit first (equal merits in registration order).
    std::vector<RefPtr<IMoniker>> connectionCandidates(const MediaType& type) const;
    // Copies of every entry of a category (inventory dumps, component checks).
    std::vector<FilterEntry> entries(const Guid& category) const;

    // What instance() found in the plugin folders (empty for other registries).
    const PluginLoadReport& pluginReport() const { return pluginReport_; }

  private:
    mutable std::mutex mutex_;
    struct Category {
        Guid id;
        std::string friendlyName;
    };
    std::vector<Category> categories_;
    // Shared with the monikers handed out, which stay valid after clear() or a replacement.
    std::vector<std::shared_ptr<const FilterEntry>> entries_;
    PluginLoadReport pluginReport_;
};

// The registration data ("FilterData") behind a moniker of a FilterRegistry: S_OK, or E_FAIL
// for a moniker that carries none (a category of the category of categories, another kind).
HRESULT readFilterData(IMoniker* moniker, FilterRegistration* data);
// A copy of the whole entry behind a moniker of a FilterRegistry, or E_FAIL.
HRESULT readFilterEntry(IMoniker* moniker, FilterEntry* entry);

}  // namespace tessaly
