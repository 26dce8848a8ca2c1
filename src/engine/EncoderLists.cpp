/*
 * Both combos share one path: a category listing supplies the items, a selection change swaps the
 * filter held for the combo, and a snapshot pairs the selected item with that filter. A refill
 * saves the old texts, empties both combos, adds the items in a fixed order and only then selects,
 * so that a name is searched for in a complete list. The snapshot trusts the held filter to belong
 * to the selected item, so a selection made without its selection change would pair the new item
 * with the previous filter.
 */
#include "engine/EncoderLists.h"

#include "engine/FilterCreation.h"
#include "engine/FilterPreference.h"
#include "mediakit/FilterRegistry.h"
#include "mediakit/MediaGuids.h"

namespace tessaly {

namespace {

struct NamedMoniker {
    std::string friendlyName;
    std::string displayName;
};

// The monikers of a category whose friendly name and display name can be read.
std::vector<NamedMoniker> listCategory(const FilterRegistry& registry, const Guid& category) {
    std::vector<NamedMoniker> out;
    for (const RefPtr<IMoniker>& moniker : registry.enumerateCategory(category)) {
        NamedMoniker named;
        // The null test comes first because both reads go through the moniker. An entry needs both
        // names, one to show and match, the other to create the filter from, so failing either
        // read drops it whole.
        if (!moniker || failed(moniker->ReadProperty("FriendlyName", &named.friendlyName)) ||
            failed(moniker->GetDisplayName(&named.displayName)))
            continue;
        out.push_back(std::move(named));
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return lowerAscii(a) == lowerAscii(b);
}

}  // namespace

EncoderLists::EncoderLists(FilterRegistry* registry)
    : registry_(registry ? registry : &FilterRegistry::instance()) {}

EncoderLists::~EncoderLists() = default;

void EncoderLists::setSelectionChangedHandler(std::function<void()> handler) {
    selectionChanged_ = std::move(handler);
}

void EncoderLists::FillEncoderLists(const std::optional<std::string>& audioName,
                                    const std::optional<std::string>& videoName) {
    // A name given as nothing keeps what was selected (nothing when the combo had no selection).
    std::optional<std::string> wantedAudio = audioName;
    // The old texts must be taken before the combos are cleared below. An empty string passed in
    // still counts as a name: it is searched for and does not keep the old selection.
    if (!wantedAudio && audio_.selectedItem())
        wantedAudio = audio_.selectedText();
    std::optional<std::string> wantedVideo = videoName;
    if (!wantedVideo && video_.selectedItem())
        wantedVideo = video_.selectedText();

    video_.clear();
    audio_.clear();

    for (NamedMoniker& m : listCategory(*registry_, CLSID_VideoCompressorCategory))
        video_.addItem({m.friendlyName, EncoderItemKind::Encoder, m.displayName});

    bool lameFound = false;
    // LAME is taken from the legacy filter category and placed ahead of the audio compressors. The
    // flag then keeps a second registration among the compressors out of the list; when LAME is
    // registered only there, the flag stays false and the next loop adds it.
    for (NamedMoniker& m : listCategory(*registry_, CLSID_LegacyAmFilterCategory)) {
        if (!equalsIgnoringCase(m.friendlyName, kLameEncoderFriendlyName))
            continue;
        audio_.addItem({m.friendlyName, EncoderItemKind::Encoder, m.displayName});
        lameFound = true;
    }

    for (NamedMoniker& m : listCategory(*registry_, CLSID_AudioCompressorCategory)) {
        if (lameFound && equalsIgnoringCase(m.friendlyName, kLameEncoderFriendlyName))
            continue;
        // The PCM "compressor" writes uncompressed audio; it is offered under that name.
        std::string text = equalsIgnoringCase(m.friendlyName, kPcmCompressorFriendlyName)
                               ? std::string(kUncompressedItemText)
                               : m.friendlyName;
        // The renamed PCM item keeps the Encoder kind, so selecting it creates a filter, while the
        // video combo's item of the same text holds none.
        audio_.addItem({std::move(text), EncoderItemKind::Encoder, m.displayName});
    }

    video_.addItem({kUncompressedItemText, EncoderItemKind::Uncompressed, {}});
    video_.addItem({kPassthroughItemText, EncoderItemKind::Passthrough, {}});

    std::optional<int> videoIndex;
    if (wantedVideo)
        videoIndex = video_.findExact(*wantedVideo);
    // Each fallback runs only while no index has been found. With a saved name that is no longer
    // installed and the items "MJPEG Compressor", "Uncompressed" and "Passthrough", the exact and
    // "XVID" searches find nothing and "MJPEG" gives index 0.
    if (!videoIndex)
        videoIndex = video_.findPrefix("XVID");
    if (!videoIndex)
        videoIndex = video_.findPrefix("MJPEG");
    if (!videoIndex)
        videoIndex = video_.findExact(kPassthroughItemText);
    // The change handler runs here before the audio selection is made, and again from selectAudio
    // below, so it must cope with an audio side that is not yet settled.
    selectVideo(videoIndex.value_or(-1));

    audio_.addItem({kPassthroughItemText, EncoderItemKind::Passthrough, {}});
    std::optional<int> audioIndex;
    if (wantedAudio)
        audioIndex = audio_.findExact(*wantedAudio);
    if (!audioIndex)
        audioIndex = audio_.findExact(kPassthroughItemText);
    selectAudio(audioIndex.value_or(-1));
}

void EncoderLists::selectVideo(int index) {
    video_.select(index);
    OnVideoSelectionChanged();
}

void EncoderLists::selectAudio(int index) {
    audio_.select(index);
    OnAudioSelectionChanged();
}

void EncoderLists::OnVideoSelectionChanged() {
    onSelectionChanged(video_, videoFilter_);
}

void EncoderLists::OnAudioSelectionChanged() {
    onSelectionChanged(audio_, audioFilter_);
}

void EncoderLists::onSelectionChanged(const EncoderCombo& combo, RefPtr<IBaseFilter>& held) {
    // Released before anything is created, so that a failure or an item without an encoder leaves
    // null and not the previous selection's filter. Selecting the same encoder again also makes a
    // new instance.
    held.reset();
    const EncoderComboItem* item = combo.selectedItem();
    if (item && item->kind == EncoderItemKind::Encoder) {
        RefPtr<IBaseFilter> filter;
        if (succeeded(CreateFilterFromDisplayName(item->displayName.c_str(), &filter, registry_)))
            held = std::move(filter);
    }
    // Runs for an empty selection and after a failed creation too, since the held filter has
    // changed in those cases as well.
    if (selectionChanged_)
        selectionChanged_();
}

EncoderItem EncoderLists::itemOf(const EncoderCombo& combo, const RefPtr<IBaseFilter>& held) const {
    EncoderItem out;
    const EncoderComboItem* item = combo.selectedItem();
    if (!item)
        return out;
    out.kind = item->kind;
    out.text = item->text;
    out.monikerDisplayName = item->displayName;
    // A null filter with the Encoder kind therefore means that creation failed; for the other
    // kinds null is normal.
    if (item->kind == EncoderItemKind::Encoder)
        out.filter = held;
    return out;
}

EncoderItem EncoderLists::videoItem() const {
    return itemOf(video_, videoFilter_);
}

EncoderItem EncoderLists::audioItem() const {
    return itemOf(audio_, audioFilter_);
}

}  // namespace tessaly
