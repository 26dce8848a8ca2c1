/*
 * Exercises the filter registry as a catalogue: entries go in, and come back as monikers, as
 * display names that can be parsed again, as created filters or as a ranked list of candidates for
 * a media type. Every test fills a registry of its own, either with the shared test filters or
 * with small entries built here. A display name is the identity of an entry, so parsing and
 * replacement both depend on it, while merit and input pin types decide which filters are offered
 * for a connection.
 */
#include <gtest/gtest.h>

#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"
#include "mediakit/TestFilters.h"

namespace tessaly::test {
namespace {

// Keeps the order of the monikers, which the ranking checks compare. The string is new on each
// pass, so a failed read can't repeat the name before it.
std::vector<std::string> friendlyNames(const std::vector<RefPtr<IMoniker>>& monikers) {
    std::vector<std::string> names;
    for (const RefPtr<IMoniker>& m : monikers) {
        std::string name;
        m->ReadProperty("FriendlyName", &name);
        names.push_back(name);
    }
    return names;
}

// Builds an entry with one output and one input pin, of which only the input types vary. The
// category is left at its default, and the factory makes the same kind of filter whatever the
// class id, which is enough where only the lookup is tested.
FilterEntry plainEntry(const Guid& clsid, std::string name, uint32_t merit,
                       std::vector<RegPinType> inputTypes) {
    FilterEntry e;
    e.clsid = clsid;
    e.friendlyName = std::move(name);
    e.registration.merit = merit;
    RegPin in;
    in.types = std::move(inputTypes);
    RegPin out;
    out.flags = REG_PINFLAG_B_OUTPUT;
    // An empty subtype matches any subtype of the major type.
    out.types = {{MEDIATYPE_Video, {}}};
    // The output stands first, so a lookup that took the first pin for the input would be caught.
    e.registration.pins = {out, in};
    e.factory = [](RefPtr<IBaseFilter>* f) {
        *f = makeRef<TestInPlace>();
        return S_OK;
    };
    return e;
}

TEST(FilterRegistry, DisplayNamesAndProperties) {
    FilterRegistry registry;
    registerTestFilters(registry, true);
    // The class id alone is enough; the category isn't named, and the compressor below is found
    // the same way although it lives in another one.
    RefPtr<IMoniker> splitter = registry.findClassId(kClsidTestSplitter);
    ASSERT_TRUE(splitter);
    std::string text;
    EXPECT_EQ(splitter->GetDisplayName(&text), S_OK);
    EXPECT_EQ(text, "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\" +
                        kClsidTestSplitter.toString());
    EXPECT_EQ(splitter->ReadProperty("FriendlyName", &text), S_OK);
    EXPECT_EQ(text, "Test Splitter");
    EXPECT_EQ(splitter->ReadProperty("CLSID", &text), S_OK);
    EXPECT_EQ(text, kClsidTestSplitter.toString());
    // Merit isn't a readable property of the moniker; it comes with the registration data read
    // below.
    EXPECT_EQ(splitter->ReadProperty("Merit", &text), E_FAIL);

    RefPtr<IMoniker> compressor = registry.findClassId(kClsidTestCompressor);
    ASSERT_TRUE(compressor);
    compressor->GetDisplayName(&text);
    // The compressor is named by a short code under the "cm" kind, where the splitter has its
    // class id under "sw".
    EXPECT_EQ(text, "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\tcmp");

    FilterRegistration data;
    ASSERT_EQ(readFilterData(splitter.get(), &data), S_OK);
    EXPECT_EQ(data.merit, MERIT_NORMAL);
    EXPECT_EQ(data.version, 2u);
    ASSERT_EQ(data.pins.size(), 3u);
    EXPECT_FALSE(data.pins[0].isOutput());
    EXPECT_TRUE(data.pins[1].isOutput());
}

TEST(FilterRegistry, ParsesDisplayNamesBack) {
    FilterRegistry registry;
    registerTestFilters(registry, true);
    const std::string legacy = CLSID_LegacyAmFilterCategory.toString();
    // The friendly name is compared only where the result is S_OK.
    struct Case {
        std::string text;
        HRESULT result;
        std::string friendlyName;
    };
    // Lower-cases the whole text, prefix and both ids included, to show that case doesn't matter.
    // The cast to unsigned char is needed because std::tolower is undefined for negative values.
    std::string lowered = "@device:sw:" + legacy + "\\" + kClsidTestVideoDecoder.toString();
    for (char& c : lowered)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Three groups: names that resolve, well-formed names that match no entry (VFW_E_NOT_FOUND),
    // and texts that can't be read as a name (E_INVALIDARG). The last group covers an empty text,
    // an unknown kind, a shortened category id, a missing backslash and an item that is no id.
    const Case cases[] = {
        {"@device:sw:" + legacy + "\\" + kClsidTestVideoDecoder.toString(), S_OK,
         "Test Video Decoder"},
        {lowered, S_OK, "Test Video Decoder"},
        {"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\tcmp", S_OK, "Test Compressor"},
        {"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\TCMP", S_OK, "Test Compressor"},
        {"@device:sw:" + CLSID_ActiveMovieCategories.toString() + "\\" +
             CLSID_VideoCompressorCategory.toString(),
         S_OK, "Video Compressors"},
        {"@device:sw:" + legacy + "\\{00000000-0000-0000-0000-000000000001}", VFW_E_NOT_FOUND, ""},
        {"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid", VFW_E_NOT_FOUND, ""},
        {"", E_INVALIDARG, ""},
        {"@device:xx:" + legacy + "\\" + kClsidTestVideoDecoder.toString(), E_INVALIDARG, ""},
        {"@device:sw:{083863F1-70DE-11D0-BD40}\\" + kClsidTestVideoDecoder.toString(), E_INVALIDARG,
         ""},
        {"@device:sw:" + legacy + kClsidTestVideoDecoder.toString(), E_INVALIDARG, ""},
        {"@device:sw:" + legacy + "\\not-a-guid", E_INVALIDARG, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<IMoniker> moniker;
        EXPECT_EQ(registry.parseDisplayName(c.text, &moniker), c.result);
        if (c.result != S_OK) {
            // A failed parse leaves the caller without a moniker.
            EXPECT_FALSE(moniker);
            continue;
        }
        ASSERT_TRUE(moniker);
        std::string name;
        moniker->ReadProperty("FriendlyName", &name);
        EXPECT_EQ(name, c.friendlyName);
    }
}

TEST(FilterRegistry, CreatesFiltersThroughTheirFactory) {
    FilterRegistry registry;
    registerTestFilters(registry, true);
    RefPtr<IBaseFilter> filter;
    EXPECT_EQ(registry.createFilter(kClsidTestVideoDecoder, &filter), S_OK);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->GetClassID(), kClsidTestVideoDecoder);
    EXPECT_EQ(registry.createFilter(kClsidTestCompressor, &filter), S_OK);  // any category
    EXPECT_EQ(registry.createFilter(Guid{}, &filter), VFW_E_NOT_FOUND);
    // The pointer held the compressor from the call before, so a failed creation clears it rather
    // than leaving the old filter there.
    EXPECT_FALSE(filter);

    FilterEntry failing = plainEntry(kClsidTestTransform, "Failing", MERIT_NORMAL, {});
    // The factory's own error code reaches the caller unchanged.
    failing.factory = [](RefPtr<IBaseFilter>*) { return E_OUTOFMEMORY; };
    registry.registerFilter(failing);
    EXPECT_EQ(registry.createFilter(kClsidTestTransform, &filter), E_OUTOFMEMORY);
    FilterEntry factoryless = plainEntry(kClsidTestSource, "No factory", MERIT_NORMAL, {});
    factoryless.factory = nullptr;
    registry.registerFilter(factoryless);
    // The entry is found but has nothing to create it with, which is told apart from an unknown
    // class id.
    EXPECT_EQ(registry.createFilter(kClsidTestSource, &filter), E_NOTIMPL);
    // The category of categories creates nothing.
    RefPtr<IMoniker> category = registry.enumerateCategory(CLSID_ActiveMovieCategories).at(0);
    // Failure codes are negative HRESULTs; which one comes back isn't fixed here.
    EXPECT_LT(category->BindToObject(&filter), 0);
}

TEST(FilterRegistry, CandidatesByTypeAndMerit) {
    FilterRegistry registry;
    const Guid a = "{11111111-0000-0000-0000-000000000001}"_guid;
    const Guid b = "{11111111-0000-0000-0000-000000000002}"_guid;
    const Guid c = "{11111111-0000-0000-0000-000000000003}"_guid;
    const Guid d = "{11111111-0000-0000-0000-000000000004}"_guid;
    const Guid e = "{11111111-0000-0000-0000-000000000005}"_guid;
    const Guid f = "{11111111-0000-0000-0000-000000000006}"_guid;
    // Registered first but with the lowest merit of those offered, so registration order alone
    // would put it in the wrong place.
    registry.registerFilter(
        plainEntry(a, "Unlikely exact", MERIT_UNLIKELY, {{MEDIATYPE_Video, kSubtypeRaw}}));
    registry.registerFilter(
        plainEntry(b, "Normal any video", MERIT_NORMAL, {{MEDIATYPE_Video, {}}}));
    registry.registerFilter(
        plainEntry(c, "Normal exact", MERIT_NORMAL, {{MEDIATYPE_Video, kSubtypeRaw}}));
    // Fits the raw type exactly, yet this merit keeps it out of every list below.
    registry.registerFilter(
        plainEntry(d, "Do not use", MERIT_DO_NOT_USE, {{MEDIATYPE_Video, kSubtypeRaw}}));
    // With major type and subtype both empty, this pin accepts any media type.
    registry.registerFilter(plainEntry(e, "Anything", MERIT_PREFERRED, {{{}, {}}}));
    FilterEntry compressor =
        plainEntry(f, "Compressor", MERIT_PREFERRED, {{MEDIATYPE_Video, kSubtypeRaw}});
    // Its type and merit would put it near the top, but filters of this category aren't offered
    // for connections.
    compressor.category = CLSID_VideoCompressorCategory;
    registry.registerFilter(compressor);
    // Only input pins count: every entry registers a video output pin, this one nothing else.
    registry.registerFilter(plainEntry("{11111111-0000-0000-0000-000000000007}"_guid, "Output only",
                                       MERIT_PREFERRED, {}));

    // Merit ranks first: preferred, then the two normal ones, then unlikely. An exact subtype
    // earns no better place, since "Normal any video" stands before "Normal exact".
    EXPECT_EQ(friendlyNames(registry.connectionCandidates(rawVideo())),
              (std::vector<std::string>{"Anything", "Normal any video", "Normal exact",
                                        "Unlikely exact"}));
    // The subtype isn't the raw one now, so the two entries that ask for it exactly drop out.
    EXPECT_EQ(friendlyNames(registry.connectionCandidates(compressedVideo())),
              (std::vector<std::string>{"Anything", "Normal any video"}));
    EXPECT_EQ(friendlyNames(registry.connectionCandidates(pcmAudio())),
              (std::vector<std::string>{"Anything"}));
    registry.clear();
    EXPECT_TRUE(registry.connectionCandidates(rawVideo()).empty());
}

TEST(FilterRegistry, CategoriesAndReplacement) {
    FilterRegistry registry;
    registerTestFilters(registry, false);
    std::vector<std::string> categories =
        friendlyNames(registry.enumerateCategory(CLSID_ActiveMovieCategories));
    EXPECT_EQ(categories, (std::vector<std::string>{"DirectShow Filters", "Video Compressors"}));
    // Registering a known category again renames it in place: it is still found at index 1 below.
    registry.registerCategory(CLSID_VideoCompressorCategory, "Video Compressors (test)");
    RefPtr<IMoniker> category = registry.enumerateCategory(CLSID_ActiveMovieCategories).at(1);
    std::string text;
    category->ReadProperty("CLSID", &text);
    EXPECT_EQ(text, CLSID_VideoCompressorCategory.toString());
    category->ReadProperty("FriendlyName", &text);
    EXPECT_EQ(text, "Video Compressors (test)");
    // The missing output pointer is reported even though a category has no filter data to read
    // anyway; with a valid pointer the answer is E_FAIL.
    EXPECT_EQ(readFilterData(category.get(), nullptr), E_POINTER);
    FilterRegistration data;
    EXPECT_EQ(readFilterData(category.get(), &data), E_FAIL);

    size_t before = registry.entries(CLSID_LegacyAmFilterCategory).size();
    // The display name is built from category and class id, so this matches the splitter already
    // there despite its different friendly name.
    FilterEntry again = plainEntry(kClsidTestSplitter, "Test Splitter 2", MERIT_PREFERRED, {});
    registry.registerFilter(again);  // same display name: replaces
    std::vector<FilterEntry> entries = registry.entries(CLSID_LegacyAmFilterCategory);
    // An unchanged count shows that the old entry went away rather than gaining a neighbour.
    EXPECT_EQ(entries.size(), before);
    EXPECT_EQ(friendlyNames(registry.enumerateCategory(CLSID_LegacyAmFilterCategory)).at(0),
              "Test Splitter 2");
}

}  // namespace
}  // namespace tessaly::test
