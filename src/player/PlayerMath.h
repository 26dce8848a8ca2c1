// The player's arithmetic: the volume slider mapping, the time text of the position display, and
// the seek bar's scale. Pure functions, any thread.
#pragma once

#include <string>

namespace tessaly {

// Volume in hundredths of a decibel: -10000 is silent, 0 full.
inline constexpr long kPlayerVolumeSilent = -10000;
inline constexpr long kPlayerVolumeFull = 0;
// The volume slider runs from 0 to 100.
inline constexpr int kVolumeSliderMax = 100;
// The seek bar runs from 0 to this; its page step is a tenth of it.
inline constexpr int kSeekBarMax = 32767;
inline constexpr int kSeekBarPage = 3276;

// A stored volume brought into -10000..0.
long clampVolume(long volume);

// The volume of slider position `position` (0..100; outside values are clamped): -10000 at 0,
// else position x 30 - 3000, so the first step is already -2970.
long volumeFromSlider(int position);

// Where the slider stands for `volume`, and the volume that then applies: with t = volume + 10000,
// a t of 7000 or less is silence at position 0; otherwise the position is (t - 7000) / 30 and the
// volume is kept as given.
struct SliderVolume {
    int position = 0;
    long volume = kPlayerVolumeSilent;
};
SliderVolume sliderFromVolume(long volume);

// The volume the graph is given: silence while muted.
inline long audibleVolume(long volume, bool muted) {
    return muted ? kPlayerVolumeSilent : volume;
}

// "%.2u:%.2u:%.2u.%.2u": hours (not wrapped at 24), minutes, seconds and hundredths of `seconds`,
// each part truncated. Negative or non-finite times read as 0.
std::string formatTimeText(double seconds);
// "Position %s / %s" with the time texts of the position and the duration.
std::string formatPositionText(double position, double duration);

// The seek bar value of `position` in a file of `duration` seconds: the fraction clamped to 0..1,
// times 32767, truncated. 0 when the duration is not positive.
int seekBarValue(double position, double duration);
// The time a seek bar value stands for.
double seekBarTime(int value, double duration);
// The seek bar's line step: 32767 / duration (about one second), at least 1; 1 when the duration
// is 0 or unknown (negative).
int seekBarLineStep(double duration);
// The value under a click at `x` on a bar whose channel begins at `channelLeft` and is
// `channelWidth` wide, with a thumb `thumbWidth` wide (all in the same pixels): the thumb is
// centred under the cursor. Clamped into minimum..maximum.
int seekBarValueAt(int x, int channelLeft, int channelWidth, int thumbWidth, int minimum,
                   int maximum);

}  // namespace tessaly
