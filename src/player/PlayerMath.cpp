/*
 * Pure conversions between playback values and what the controls show: volume to slider steps,
 * seconds to text, and seconds or mouse positions to seek bar values. They keep no state, and
 * unusable durations or ranges lead to a fixed fallback in the seek bar functions that divide by
 * them.
 */
#include "player/PlayerMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tessaly {

long clampVolume(long volume) {
    return std::clamp(volume, kPlayerVolumeSilent, kPlayerVolumeFull);
}

long volumeFromSlider(int position) {
    position = std::clamp(position, 0, kVolumeSliderMax);
    if (position == 0)
        return kPlayerVolumeSilent;
    // Each step is 30 hundredths of a decibel: step 1 gives -2970, step 50 gives -1500.
    return long(position) * 30 - 3000;
}

SliderVolume sliderFromVolume(long volume) {
    long t = clampVolume(volume) + 10000;
    // Shifted by 10000, -3000 becomes 7000, the end of the silent range. A volume of -1500 becomes
    // 8500 and gives step 50.
    if (t <= 7000)
        return {0, kPlayerVolumeSilent};
    return {int((t - 7000) / 30), clampVolume(volume)};
}

std::string formatTimeText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Whole hundredths first: a position such as 1.29 s is held as 1.2899999... in a double, and
    // its hundredths must still read 29.
    const uint64_t hundredths = uint64_t(std::floor(seconds * 100.0 + 1e-6));
    const uint64_t whole = hundredths / 100;
    char text[64];
    // 3725.5 seconds is 372550 hundredths and reads 01:02:05.50.
    std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u.%.2u", unsigned(whole / 3600),
                  unsigned(whole % 3600 / 60), unsigned(whole % 60), unsigned(hundredths % 100));
    return text;
}

std::string formatPositionText(double position, double duration) {
    return "Position " + formatTimeText(position) + " / " + formatTimeText(duration);
}

int seekBarValue(double position, double duration) {
    // Written as a negated comparison so that a NaN duration is caught as well as zero and
    // negative ones.
    if (!(duration > 0) || !std::isfinite(position))
        return 0;
    double fraction = std::clamp(position / duration, 0.0, 1.0);
    return int(fraction * kSeekBarMax);
}

double seekBarTime(int value, double duration) {
    return double(value) / kSeekBarMax * duration;
}

int seekBarLineStep(double duration) {
    if (!(duration > 0))
        return 1;
    // The bar units that make up one second, but at least 1 so a long file still moves.
    return std::max(1, int(kSeekBarMax / duration));
}

int seekBarValueAt(int x, int channelLeft, int channelWidth, int thumbWidth, int minimum,
                   int maximum) {
    const int span = channelWidth - thumbWidth;
    if (span <= 0 || maximum <= minimum)
        return minimum;
    // Half the thumb is taken off so its centre lands on x. With a channel of 110 at 0, a thumb of
    // 10 and a range of 0 to 1000, x = 55 gives 50 of 100, so 500.
    const int64_t offset = int64_t(x) - thumbWidth / 2 - channelLeft;
    const int64_t value = offset * (maximum - minimum) / span + minimum;
    return int(std::clamp<int64_t>(value, minimum, maximum));
}

}  // namespace tessaly
