// EncoderLists: the two encoder combos of the AVI and MKV formats and the encoder filters held
// for their selections. FillEncoderLists lists the installed video compressors, the LAME MP3
// encoder and the audio compressors from the filter registry (the system device enumerator) and
// selects the saved names; a selection change creates the selected encoder and holds it for the
// whole batch, so the user's settings made through its properties reach the conversion.
//
// Ownership: owns the combos and one reference on each held filter (released at the next change
// and on destruction). Not thread-safe: used on the user-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/EncoderCombo.h"
#include "engine/EncoderItem.h"
#include "mediakit/Filter.h"

namespace tessaly {

class FilterRegistry;

inline constexpr char kUncompressedItemText[] = "Uncompressed";
inline constexpr char kPassthroughItemText[] = "Passthrough";
inline constexpr char kLameEncoderFriendlyName[] = "LAME Audio Encoder";
inline constexpr char kPcmCompressorFriendlyName[] = "PCM";

class EncoderLists {
  public:
    // Lists from `registry` (the process-wide one when null), which must outlive this object.
    explicit EncoderLists(FilterRegistry* registry = nullptr);
    ~EncoderLists();
    EncoderLists(const EncoderLists&) = delete;
    EncoderLists& operator=(const EncoderLists&) = delete;

    // Called after every selection change, once the held filter is settled (the window applies
    // its enable rules there).
    void setSelectionChangedHandler(std::function<void()> handler);

    // Refills both combos and selects: in the video combo the item whose whole text equals
    // `videoName`, else the first beginning with "XVID", else the first beginning with "MJPEG",
    // else "Passthrough"; in the audio combo the item equal to `audioName`, else "Passthrough"
    // (all ignoring case). A name given as nothing keeps the text selected before the refill.
    // Both selection changes run afterwards.
    void FillEncoderLists(const std::optional<std::string>& audioName,
                          const std::optional<std::string>& videoName);

    // Select an item (-1: none) and run the selection change, as a user's choice does.
    void selectVideo(int index);
    void selectAudio(int index);

    // The selection changes: release the combo's held filter, then create the selected
    // encoder's filter from its display name and hold it (a failure holds none, silently).
    void OnVideoSelectionChanged();
    void OnAudioSelectionChanged();

    const EncoderCombo& videoCombo() const { return video_; }
    const EncoderCombo& audioCombo() const { return audio_; }
    // The held filters (null when none).
    IBaseFilter* videoEncoder() const { return videoFilter_.get(); }
    IBaseFilter* audioEncoder() const { return audioFilter_.get(); }
    // The selections as the conversion plan takes them (with another reference on the filter).
    EncoderItem videoItem() const;
    EncoderItem audioItem() const;

  private:
    void onSelectionChanged(const EncoderCombo& combo, RefPtr<IBaseFilter>& held);
    EncoderItem itemOf(const EncoderCombo& combo, const RefPtr<IBaseFilter>& held) const;

    FilterRegistry* registry_;
    EncoderCombo video_;
    EncoderCombo audio_;
    RefPtr<IBaseFilter> videoFilter_;
    RefPtr<IBaseFilter> audioFilter_;
    std::function<void()> selectionChanged_;
};

}  // namespace tessaly
