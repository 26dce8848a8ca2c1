// The encoder combos: sorted items, the searches, FillEncoderLists' listing and selection rules,
// and the filters held for the selections. Components come from a registry of test entries.
#include "engine/EncoderLists.h"

#include <gtest/gtest.h>

#include "engine/EncoderDoubles.h"
#include "engine/FilterCreation.h"
#include "mediakit/FilterRegistry.h"

namespace tessaly {
namespace {

TEST(EncoderCombo, SortedInsertionAndSearches) {
    EncoderCombo combo;
    // The items go in out of order on purpose, so that the sorted result can only come from
    // addItem itself.
    combo.addItem({"xvid MPEG-4 Codec", EncoderItemKind::Encoder, "@a"});
    combo.addItem({"Passthrough", EncoderItemKind::Passthrough, {}});
    combo.addItem({"MJPEG Compressor", EncoderItemKind::Encoder, "@b"});
    // The three items so far sort as MJPEG, Passthrough, xvid, which makes this index 1. Inserting
    // "ffv1" below then pushes it to index 2. A combo that kept the bare number would afterwards
    // report "MJPEG Compressor" as selected.
    combo.select(1);  // "Passthrough"
    combo.addItem({"ffv1", EncoderItemKind::Encoder, "@c"});
    combo.addItem({"Uncompressed", EncoderItemKind::Uncompressed, {}});
    std::vector<std::string> texts;
    for (const auto& item : combo.items())
        texts.push_back(item.text);
    // Sorting ignores case. A plain byte comparison would put "ffv1" behind "Uncompressed", since
    // lower-case letters follow the upper-case ones in ASCII.
    EXPECT_EQ(texts, (std::vector<std::string>{"ffv1", "MJPEG Compressor", "Passthrough",
                                               "Uncompressed", "xvid MPEG-4 Codec"}));
    // The selection follows its item.
    EXPECT_EQ(combo.selectedText(), "Passthrough");

    // The exact search ignores case too, but compares the whole text: one trailing space is enough
    // to miss.
    EXPECT_EQ(combo.findExact("PASSTHROUGH"), 2);
    EXPECT_EQ(combo.findExact("Passthrough "), std::nullopt);
    EXPECT_EQ(combo.findPrefix("XVID"), 4);
    EXPECT_EQ(combo.findPrefix("mjpeg"), 1);
    EXPECT_EQ(combo.findPrefix("H264"), std::nullopt);
    EXPECT_EQ(combo.findPrefix(""), 0);

    // An index past the five items clears the selection instead of keeping the previous one, and
    // the accessors then answer -1, null and an empty text.
    combo.select(17);
    EXPECT_EQ(combo.selectedIndex(), -1);
    EXPECT_EQ(combo.selectedItem(), nullptr);
    EXPECT_EQ(combo.selectedText(), "");
    combo.clear();
    EXPECT_EQ(combo.count(), 0);
}

// A registry with the components the combos list. `created` counts the filters made.
struct TestComponents {
    FilterRegistry registry;
    int created = 0;
    bool failCreation = false;

    void add(const Guid& category, const std::string& name, const std::string& shortName,
             const Guid& clsid = {}) {
        FilterEntry e;
        e.category = category;
        e.friendlyName = name;
        e.shortName = shortName;
        e.clsid = clsid;
        // The lambda keeps `this`, so the object has to stay at its address as long as the
        // registry may call it. In return, a test can set failCreation after registering and still
        // affect filters created later.
        e.factory = [this](RefPtr<IBaseFilter>* filter) {
            // A failing creation returns before the count goes up and leaves the caller's pointer
            // untouched.
            if (failCreation)
                return E_OUTOFMEMORY;
            ++created;
            *filter = makeRef<test::BareFilter>();
            return S_OK;
        };
        registry.registerFilter(std::move(e));
    }
    // The usual machine: Xvid, x264, MJPEG and HuffYUV compressors; LAME both as a filter and
    // as an audio compressor; PCM and AC-3 compressors.
    void addUsual() {
        // Registered out of alphabetical order, so a list that comes out sorted owes it to the
        // combo and not to the registry.
        add(CLSID_VideoCompressorCategory, "x264vfw H.264 Codec", "x264");
        add(CLSID_VideoCompressorCategory, "Xvid MPEG-4 Codec", "xvid");
        add(CLSID_VideoCompressorCategory, "MJPEG Compressor", "mjpeg");
        add(CLSID_VideoCompressorCategory, "HuffYUV", "huffyuv");
        add(CLSID_LegacyAmFilterCategory, "LAME Audio Encoder", "", CLSID_LameEncoder);
        // Shares its category with LAME but is no encoder. Listing that whole category would let
        // it slip into the audio combo.
        add(CLSID_LegacyAmFilterCategory, "AVI Splitter", "", CLSID_AviSplitter);
        // Expected in the audio combo under the text "Uncompressed", not under its own name.
        add(CLSID_AudioCompressorCategory, "PCM", "pcm");
        // Differs from the LAME filter above only in case, so the check that drops the second
        // entry has to compare names without regard to case.
        add(CLSID_AudioCompressorCategory, "lame audio encoder", "lame");
        add(CLSID_AudioCompressorCategory, "AC-3", "ac3");
    }
};

// Returns the texts in list order, so a comparison checks the sorting together with the contents.
std::vector<std::string> textsOf(const EncoderCombo& combo) {
    std::vector<std::string> out;
    for (const auto& item : combo.items())
        out.push_back(item.text);
    return out;
}

// A software device is named by its category and class id. The "@device:cm:" names used in these
// tests end in the entry's short name instead, as in "\\pcm".
const std::string kLameDisplayName =
    "@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{B8D27088-FF5F-4B7C-98DC-0E91A1696286}";

TEST(EncoderLists, ListsEveryEncoderOnceAndSelectsSavedNames) {
    TestComponents c;
    c.addUsual();
    EncoderLists lists(&c.registry);
    int changes = 0;
    // Installed before the fill, so the selections made by the fill itself are counted.
    lists.setSelectionChangedHandler([&] { ++changes; });
    // The audio name comes first, the video name second. "ac-3" must select "AC-3", so saved names
    // are matched without regard to case.
    lists.FillEncoderLists(std::string("ac-3"), std::string("HuffYUV"));

    EXPECT_EQ(
        textsOf(lists.videoCombo()),
        (std::vector<std::string>{"HuffYUV", "MJPEG Compressor", "Passthrough", "Uncompressed",
                                  "x264vfw H.264 Codec", "Xvid MPEG-4 Codec"}));
    EXPECT_EQ(
        textsOf(lists.audioCombo()),
        (std::vector<std::string>{"AC-3", "LAME Audio Encoder", "Passthrough", "Uncompressed"}));
    // LAME is listed once, as the DirectShow filter.
    const auto& lame = lists.audioCombo().item(1);
    EXPECT_EQ(lame.displayName, kLameDisplayName);
    // "Uncompressed" in the audio combo is the PCM compressor.
    const auto& pcm = lists.audioCombo().item(3);
    // Kind Encoder with a display name of its own: unlike the video item of the same text, this
    // one leads to a real filter when selected.
    EXPECT_EQ(pcm.kind, EncoderItemKind::Encoder);
    EXPECT_EQ(pcm.displayName, "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\pcm");
    // Video "Uncompressed" and "Passthrough" carry -1 and 0.
    EXPECT_EQ(lists.videoCombo().item(3).kind, EncoderItemKind::Uncompressed);
    EXPECT_EQ(lists.videoCombo().item(2).kind, EncoderItemKind::Passthrough);

    EXPECT_EQ(lists.videoCombo().selectedText(), "HuffYUV");
    EXPECT_EQ(lists.audioCombo().selectedText(), "AC-3");
    EXPECT_NE(lists.videoEncoder(), nullptr);
    EXPECT_NE(lists.audioEncoder(), nullptr);
    // Nine entries are registered but just the two selected ones are created. Listing has to work
    // from the registered names alone.
    EXPECT_EQ(c.created, 2);
    // One notification for each combo, sent even though the selections came from the fill and not
    // from a user.
    EXPECT_EQ(changes, 2);

    EncoderItem video = lists.videoItem();
    EXPECT_EQ(video.kind, EncoderItemKind::Encoder);
    EXPECT_EQ(video.text, "HuffYUV");
    EXPECT_EQ(video.monikerDisplayName,
              "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\huffyuv");
    // The item carries the very filter the lists hold, not a second instance made for the caller.
    EXPECT_EQ(video.filter.get(), lists.videoEncoder());
}

TEST(EncoderLists, FallbacksXvidThenMjpegThenPassthrough) {
    {
        TestComponents c;
        c.addUsual();
        EncoderLists lists(&c.registry);
        // Neither name is in the lists. Video then falls back to the Xvid codec, while audio has
        // no preferred codec and goes straight to "Passthrough", although LAME and AC-3 are
        // available.
        lists.FillEncoderLists(std::string("Nothing Like It"), std::string("DivX Pro"));
        EXPECT_EQ(lists.videoCombo().selectedText(), "Xvid MPEG-4 Codec");
        EXPECT_EQ(lists.audioCombo().selectedText(), "Passthrough");
        EXPECT_EQ(lists.audioEncoder(), nullptr);
        EXPECT_EQ(lists.audioItem().kind, EncoderItemKind::Passthrough);
    }
    {
        TestComponents c;
        c.add(CLSID_VideoCompressorCategory, "HuffYUV", "huffyuv");
        // Written in lower case to show that the fallback search ignores case. HuffYUV sorts first
        // but must not be chosen for that.
        c.add(CLSID_VideoCompressorCategory, "mjpeg compressor", "mjpeg");
        EncoderLists lists(&c.registry);
        lists.FillEncoderLists(std::string(), std::string());
        EXPECT_EQ(lists.videoCombo().selectedText(), "mjpeg compressor");
    }
    {
        TestComponents c;
        // With neither Xvid nor MJPEG present, the one installed compressor is still not selected:
        // the last resort is "Passthrough", which holds no filter.
        c.add(CLSID_VideoCompressorCategory, "HuffYUV", "huffyuv");
        EncoderLists lists(&c.registry);
        lists.FillEncoderLists(std::string(), std::string());
        EXPECT_EQ(lists.videoCombo().selectedText(), "Passthrough");
        EXPECT_EQ(lists.videoEncoder(), nullptr);
        EXPECT_EQ(lists.videoItem().kind, EncoderItemKind::Passthrough);
    }
}

TEST(EncoderLists, EmptyRegistryLeavesTheFixedItems) {
    TestComponents c;
    EncoderLists lists(&c.registry);
    lists.FillEncoderLists(std::nullopt, std::nullopt);
    EXPECT_EQ(textsOf(lists.videoCombo()),
              (std::vector<std::string>{"Passthrough", "Uncompressed"}));
    // The audio list has no "Uncompressed" here, because that item stands for the PCM compressor
    // and none is registered. The video item needs no component and stays.
    EXPECT_EQ(textsOf(lists.audioCombo()), (std::vector<std::string>{"Passthrough"}));
    EXPECT_EQ(lists.videoCombo().selectedText(), "Passthrough");
    EXPECT_EQ(lists.audioCombo().selectedText(), "Passthrough");
}

TEST(EncoderLists, NoNameKeepsTheCurrentSelection) {
    TestComponents c;
    c.addUsual();
    EncoderLists lists(&c.registry);
    lists.FillEncoderLists(std::string("LAME Audio Encoder"), std::string("x264vfw H.264 Codec"));
    // nullopt means that no name was saved, so the second fill must keep what was selected. Had
    // the fallback rules run instead, the result would be Xvid for video and "Passthrough" for
    // audio.
    lists.FillEncoderLists(std::nullopt, std::nullopt);
    EXPECT_EQ(lists.videoCombo().selectedText(), "x264vfw H.264 Codec");
    EXPECT_EQ(lists.audioCombo().selectedText(), "LAME Audio Encoder");
}

TEST(EncoderLists, SelectionChangesReleaseAndRecreate) {
    TestComponents c;
    c.addUsual();
    EncoderLists lists(&c.registry);
    lists.FillEncoderLists(std::string("Uncompressed"), std::string("Xvid MPEG-4 Codec"));
    // An extra reference keeps the filter alive after the lists let go of it, so its count can
    // still be read.
    RefPtr<IBaseFilter> held(lists.videoEncoder());
    ASSERT_TRUE(held);
    long before = held->refCount();

    // findExact returns an optional. Dereferencing it is valid because this item is in the video
    // list whatever the registry holds.
    lists.selectVideo(*lists.videoCombo().findExact("Uncompressed"));
    EXPECT_EQ(lists.videoEncoder(), nullptr);
    // Exactly one reference disappears, the one the lists held.
    EXPECT_EQ(held->refCount(), before - 1);
    EXPECT_EQ(lists.videoItem().kind, EncoderItemKind::Uncompressed);
    EXPECT_FALSE(lists.videoItem().filter);

    // The audio "Uncompressed" item is the PCM encoder, created and held.
    EXPECT_NE(lists.audioEncoder(), nullptr);
    EXPECT_EQ(lists.audioItem().kind, EncoderItemKind::Encoder);

    // No selection reports kind None, which callers can tell apart from a deliberate
    // "Passthrough".
    lists.selectVideo(-1);
    EXPECT_EQ(lists.videoItem().kind, EncoderItemKind::None);

    // A filter that cannot be created leaves none held, silently.
    c.failCreation = true;
    lists.selectVideo(*lists.videoCombo().findExact("HuffYUV"));
    EXPECT_EQ(lists.videoEncoder(), nullptr);
    EncoderItem item = lists.videoItem();
    // The kind still says Encoder after the failed creation, so a caller must check the filter as
    // well as the kind before using it.
    EXPECT_EQ(item.kind, EncoderItemKind::Encoder);
    EXPECT_FALSE(item.filter);
}

TEST(FilterCreation, ByDisplayName) {
    TestComponents c;
    c.addUsual();
    // One pointer serves all the calls, so a failing call has to clear what an earlier one stored:
    // the "divx" request arrives while the LAME filter is still in it.
    RefPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateFilterFromDisplayName(nullptr, &filter, &c.registry), E_POINTER);
    EXPECT_EQ(CreateFilterFromDisplayName("@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid",
                                          &filter, &c.registry),
              S_OK);
    EXPECT_TRUE(filter);
    EXPECT_EQ(CreateFilterFromDisplayName(kLameDisplayName.c_str(), &filter, &c.registry), S_OK);
    EXPECT_TRUE(filter);
    // A codec that is not installed: the parse failure, and no filter.
    HRESULT hr = CreateFilterFromDisplayName(
        "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\divx", &filter, &c.registry);
    EXPECT_TRUE(failed(hr));
    EXPECT_FALSE(filter);
    hr = CreateFilterFromDisplayName("not a display name", &filter, &c.registry);
    EXPECT_TRUE(failed(hr));
    EXPECT_FALSE(filter);
    c.failCreation = true;
    // The same name succeeded above, so it parses. The code comes from the factory and must reach
    // the caller unchanged.
    EXPECT_EQ(CreateFilterFromDisplayName("@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\xvid",
                                          &filter, &c.registry),
              E_OUTOFMEMORY);
    EXPECT_FALSE(filter);
}

}  // namespace
}  // namespace tessaly
