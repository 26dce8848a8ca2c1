/*
 * Keeps two lists behind one mutex, categories and filter entries, and hands out monikers; those
 * for filters share ownership of an immutable entry. Registration appends, or swaps an entry in
 * place when its lowercased display name is already taken, and lookups scan the lists in that
 * order. A filter comes into being when a moniker runs its entry's factory, which createFilter
 * does after the lock is released. The process-wide instance fills itself from the plugin folders
 * on first use, while other registries start empty.
 */
#include "mediakit/FilterRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tessaly {

namespace {

// Display names are compared through this, so "XVID" and "xvid" in one category mean the same
// entry.
std::string lowered(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for non-ASCII bytes, hence the cast.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Names a category that a filter brings in before registerCategory has named it; an unknown one
// shows its GUID text.
std::string categoryDefaultName(const Guid& category) {
    if (category == CLSID_LegacyAmFilterCategory)
        return "DirectShow Filters";
    if (category == CLSID_VideoCompressorCategory)
        return "Video Compressors";
    if (category == CLSID_AudioCompressorCategory)
        return "Audio Compressors";
    if (category == CLSID_AudioRendererCategory)
        return "Audio Renderers";
    if (category == CLSID_ActiveMovieCategories)
        return "ActiveMovie Filter Class Manager";
    return category.toString();
}

// Has the shape of a software entry filed under the category of categories, so parseDisplayName
// can resolve it in its "sw:" branch.
std::string categoryDisplayName(const Guid& category) {
    return "@device:sw:" + CLSID_ActiveMovieCategories.toString() + "\\" + category.toString();
}

// The property bag of a moniker: its friendly name and class id.
HRESULT readProperty(const std::string& name, const std::string& friendlyName, const Guid& clsid,
                     std::string* value) {
    if (!value)
        return E_POINTER;
    if (name == "FriendlyName") {
        *value = friendlyName;
        return S_OK;
    }
    if (name == "CLSID") {
        *value = clsid.toString();
        return S_OK;
    }
    // Property names match exactly, case included; for others value is left untouched.
    return E_FAIL;
}

// A registered filter before it is created.
class EntryMoniker : public IMoniker {
  public:
    explicit EntryMoniker(std::shared_ptr<const FilterEntry> entry) : entry_(std::move(entry)) {}

    HRESULT GetDisplayName(std::string* name) override {
        if (!name)
            return E_POINTER;
        *name = entry_->displayName();
        return S_OK;
    }

    HRESULT ReadProperty(const std::string& name, std::string* value) override {
        return readProperty(name, entry_->friendlyName, entry_->clsid, value);
    }

    HRESULT BindToObject(RefPtr<IBaseFilter>* filter) override {
        if (!filter)
            return E_POINTER;
        *filter = nullptr;
        // An entry may have no factory, and calling an empty std::function would throw.
        if (!entry_->factory)
            return E_NOTIMPL;
        HRESULT hr = entry_->factory(filter);
        // Success without an object becomes a failure, so callers can use the filter whenever the
        // result succeeds.
        if (succeeded(hr) && !*filter)
            return E_UNEXPECTED;
        if (failed(hr))
            *filter = nullptr;
        return hr;
    }

    const FilterEntry& entry() const { return *entry_; }

  private:
    std::shared_ptr<const FilterEntry> entry_;
};

// An entry of the category of categories: names a category; nothing to create.
class CategoryMoniker : public IMoniker {
  public:
    CategoryMoniker(const Guid& id, std::string name) : id_(id), name_(std::move(name)) {}

    HRESULT GetDisplayName(std::string* name) override {
        if (!name)
            return E_POINTER;
        *name = categoryDisplayName(id_);
        return S_OK;
    }

    HRESULT ReadProperty(const std::string& name, std::string* value) override {
        return readProperty(name, name_, id_, value);
    }

    HRESULT BindToObject(RefPtr<IBaseFilter>* filter) override {
        if (!filter)
            return E_POINTER;
        *filter = nullptr;
        return E_NOINTERFACE;
    }

  private:
    Guid id_;
    std::string name_;
};

// A null GUID on either side is a wildcard. A null major type matches at once, without a look at
// the subtypes; otherwise the major types must be equal before subtypes count. Registered video
// with a null subtype takes any video subtype but no audio.
bool typeMatches(const RegPinType& registered, const MediaType& type) {
    if (registered.majorType.isNull() || type.majorType.isNull())
        return true;
    if (registered.majorType != type.majorType)
        return false;
    return registered.subType.isNull() || type.subType.isNull() ||
           registered.subType == type.subType;
}

// One match on one input pin is enough. A filter with no input pins, or whose input pins list no
// types, never matches.
bool takesType(const FilterEntry& entry, const MediaType& type) {
    for (const RegPin& pin : entry.registration.pins) {
        if (pin.isOutput())
            continue;
        for (const RegPinType& t : pin.types)
            if (typeMatches(t, type))
                return true;
    }
    return false;
}

}  // namespace

// With a short name the class id plays no part, so two entries of one category with the same short
// name collide even if their class ids differ. Without one, the same class id in two categories
// gives two distinct names.
std::string FilterEntry::displayName() const {
    if (!shortName.empty())
        return "@device:cm:" + category.toString() + "\\" + shortName;
    return "@device:sw:" + category.toString() + "\\" + clsid.toString();
}

FilterRegistry::FilterRegistry() = default;
FilterRegistry::~FilterRegistry() = default;

FilterRegistry& FilterRegistry::instance() {
    static FilterRegistry registry;
    static std::once_flag loaded;
    // Concurrent first callers wait here until loading is done, which also makes pluginReport_
    // visible to them without the mutex. A plugin calling instance() while it registers would
    // re-enter this same flag, so loadPlugins is given the registry instead.
    std::call_once(loaded, [] {
        registry.pluginReport_ = loadPlugins(registry, pluginFolders());
        for (const std::string& failure : registry.pluginReport_.failures)
            std::fprintf(stderr, "tessaly: plugin not loaded: %s\n", failure.c_str());
    });
    return registry;
}

// The entry becomes const once shared, so monikers can read it without the lock.
void FilterRegistry::registerFilter(FilterEntry entry) {
    auto shared = std::make_shared<const FilterEntry>(std::move(entry));
    std::string key = lowered(shared->displayName());
    std::lock_guard lock(mutex_);
    bool knownCategory = std::any_of(categories_.begin(), categories_.end(),
                                     [&](const Category& c) { return c.id == shared->category; });
    if (!knownCategory)
        categories_.push_back({shared->category, categoryDefaultName(shared->category)});
    for (auto& existing : entries_) {
        // The replacement takes the old slot and so keeps its place in registration order.
        if (lowered(existing->displayName()) == key) {
            existing = std::move(shared);
            return;
        }
    }
    entries_.push_back(std::move(shared));
}

// Renames in place when the category exists, for example under a default name from registerFilter;
// otherwise adds it, so a category can be listed before it has entries.
void FilterRegistry::registerCategory(const Guid& category, const std::string& friendlyName) {
    std::lock_guard lock(mutex_);
    for (Category& c : categories_) {
        if (c.id == category) {
            c.friendlyName = friendlyName;
            return;
        }
    }
    categories_.push_back({category, friendlyName});
}

// Category names go too, but pluginReport_ stays, and a later instance() does not load the plugins
// again.
void FilterRegistry::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    categories_.clear();
}

std::vector<RefPtr<IMoniker>> FilterRegistry::enumerateCategory(const Guid& category) const {
    std::vector<RefPtr<IMoniker>> result;
    std::lock_guard lock(mutex_);
    if (category == CLSID_ActiveMovieCategories) {
        for (const Category& c : categories_)
            result.emplace_back(makeRef<CategoryMoniker>(c.id, c.friendlyName));
        return result;
    }
    for (const auto& entry : entries_)
        if (entry->category == category)
            result.emplace_back(makeRef<EntryMoniker>(entry));
    return result;
}

HRESULT FilterRegistry::parseDisplayName(const std::string& displayName,
                                         RefPtr<IMoniker>* moniker) const {
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    // "@device:" + "sw:" or "cm:" + "{category}" + "\" + the rest.
    constexpr size_t kGuidLength = 38;
    constexpr size_t kPrefixLength = 11;
    std::string text = lowered(displayName);
    // The minimum is 11 + 38 + 2 = 51 characters: prefix, braced category GUID, backslash and at
    // least one more. It also keeps the fixed-offset accesses below in range.
    if (text.size() < kPrefixLength + kGuidLength + 2 || text.compare(0, 8, "@device:") != 0)
        return E_INVALIDARG;
    std::string kind = text.substr(8, 3);
    if (kind != "sw:" && kind != "cm:")
        return E_INVALIDARG;
    auto category = Guid::parse(std::string_view(text).substr(kPrefixLength, kGuidLength));
    if (!category || text[kPrefixLength + kGuidLength] != '\\')
        return E_INVALIDARG;
    std::string rest = text.substr(kPrefixLength + kGuidLength + 1);
    // A software name must end in a class id, while the short name after "cm:" can be any text.
    // This also makes the later dereference of the parsed id valid.
    if (kind == "sw:" && !Guid::parse(rest))
        return E_INVALIDARG;

    std::lock_guard lock(mutex_);
    if (kind == "sw:" && *category == CLSID_ActiveMovieCategories) {
        auto id = Guid::parse(rest);
        for (const Category& c : categories_) {
            if (c.id == *id) {
                *moniker = makeRef<CategoryMoniker>(c.id, c.friendlyName);
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }
    for (const auto& entry : entries_) {
        if (lowered(entry->displayName()) == text) {
            *moniker = makeRef<EntryMoniker>(entry);
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

RefPtr<IMoniker> FilterRegistry::findClassId(const Guid& clsid) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->clsid == clsid)
            return makeRef<EntryMoniker>(entry);
    return {};
}

HRESULT FilterRegistry::createFilter(const Guid& clsid, RefPtr<IBaseFilter>* filter) const {
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    // findClassId has released the mutex by the time the factory runs. The mutex is not recursive,
    // so a factory that called back into the registry under the lock would deadlock.
    RefPtr<IMoniker> moniker = findClassId(clsid);
    if (!moniker)
        return VFW_E_NOT_FOUND;
    return moniker->BindToObject(filter);
}

std::vector<RefPtr<IMoniker>> FilterRegistry::connectionCandidates(const MediaType& type) const {
    std::vector<std::shared_ptr<const FilterEntry>> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->category != CLSID_LegacyAmFilterCategory)
                continue;
            // MERIT_DO_NOT_USE is the default merit of a registration, so an entry takes part only
            // if it was given a higher one.
            if (entry->merit() <= MERIT_DO_NOT_USE)
                continue;
            if (takesType(*entry, type))
                found.push_back(entry);
        }
    }
    // A plain sort could shuffle equal merits. Here merits M, M+1, M come out as second, first,
    // third.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->merit() > b->merit(); });
    std::vector<RefPtr<IMoniker>> result;
    result.reserve(found.size());
    for (auto& entry : found)
        result.emplace_back(makeRef<EntryMoniker>(std::move(entry)));
    return result;
}

std::vector<FilterEntry> FilterRegistry::entries(const Guid& category) const {
    std::vector<FilterEntry> result;
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->category == category)
            result.push_back(*entry);
    return result;
}

HRESULT readFilterData(IMoniker* moniker, FilterRegistration* data) {
    if (!moniker || !data)
        return E_POINTER;
    // EntryMoniker is local to this source file, so the cast accepts just the monikers made above.
    // Anything else gives null, and data is left untouched.
    auto* entry = dynamic_cast<EntryMoniker*>(moniker);
    if (!entry)
        return E_FAIL;
    *data = entry->entry().registration;
    return S_OK;
}

HRESULT readFilterEntry(IMoniker* moniker, FilterEntry* out) {
    if (!moniker || !out)
        return E_POINTER;
    // The copy includes the factory, so the caller holds an entry independent of the moniker and
    // the registry.
    auto* entry = dynamic_cast<EntryMoniker*>(moniker);
    if (!entry)
        return E_FAIL;
    *out = entry->entry();
    return S_OK;
}

}  // namespace tessaly
