// The player's arithmetic: the volume slider mapping, the time text and the seek bar's scale.
#include <gtest/gtest.h>

#include "player/PlayerMath.h"

namespace tessaly {
namespace {

TEST(PlayerVolume, SliderPositionsGiveTheirVolumes) {
    struct Case {
        int position;
        long volume;
    };
    // A position p gives (p - 100) * 30, so 50 gives -1500. Position 0 would come to -3000 by that
    // rule but means silence, -10000. Positions outside 0 to 100 count as the nearer end.
    const Case cases[] = {{0, -10000}, {1, -2970}, {2, -2940},   {50, -1500},
                          {99, -30},   {100, 0},   {-5, -10000}, {150, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(volumeFromSlider(c.position), c.volume) << c.position;
}

TEST(PlayerVolume, VolumesGiveTheirSliderPositionAndTheVolumeThatApplies) {
    struct Case {
        long stored;
        int position;
        long volume;
    };
    // The position is (volume + 3000) / 30 cut to a whole number: -45 gives 98.5, so 98, while the
    // volume stays -45. -2999 also lands on position 0 yet keeps its volume; at -3000 and below
    // the volume becomes -10000.
    const Case cases[] = {
        {0, 100, 0},        {-2970, 1, -2970},   {-1500, 50, -1500},
        {-3000, 0, -10000}, {-2999, 0, -2999},   {-10000, 0, -10000},
        {500, 100, 0},      {-20000, 0, -10000}, {-45, 98, -45},
    };
    for (const Case& c : cases) {
        SliderVolume s = sliderFromVolume(c.stored);
        EXPECT_EQ(s.position, c.position) << c.stored;
        EXPECT_EQ(s.volume, c.volume) << c.stored;
    }
    // Every slider position maps back onto itself.
    for (int p = 0; p <= kVolumeSliderMax; ++p)
        EXPECT_EQ(sliderFromVolume(volumeFromSlider(p)).position, p);
}

TEST(PlayerVolume, MutingSilencesAndUnmutingRestores) {
    EXPECT_EQ(audibleVolume(-1500, true), -10000);
    EXPECT_EQ(audibleVolume(-1500, false), -1500);
    EXPECT_EQ(clampVolume(500), 0);
    EXPECT_EQ(clampVolume(-20000), -10000);
}

TEST(PlayerTimeText, HoursMinutesSecondsAndHundredthsTruncated) {
    struct Case {
        double seconds;
        const char* text;
    };
    // 59.999 is cut, not rounded up to a full minute. 90061.07 is 25 hours, 1 minute and 1.07
    // seconds, so the hours run on past 24. A negative time reads as zero.
    const Case cases[] = {
        {0.0, "00:00:00.00"},       {1.2, "00:00:01.20"},      {1.29, "00:00:01.29"},
        {59.999, "00:00:59.99"},    {61.5, "00:01:01.50"},     {3599.99, "00:59:59.99"},
        {3600.0, "01:00:00.00"},    {90061.07, "25:01:01.07"}, {-3.0, "00:00:00.00"},
        {0.1 + 0.2, "00:00:00.30"}, {4.0, "00:00:04.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatTimeText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(formatPositionText(1.2, 4.0), "Position 00:00:01.20 / 00:00:04.00");
}

TEST(PlayerSeekBar, ValuesTimesAndSteps) {
    EXPECT_EQ(seekBarValue(0, 4), 0);
    EXPECT_EQ(seekBarValue(2, 4), 16383);
    EXPECT_EQ(seekBarValue(4, 4), 32767);
    EXPECT_EQ(seekBarValue(5, 4), 32767);
    EXPECT_EQ(seekBarValue(-1, 4), 0);
    // Without a duration there is nothing to divide by, so the value stays 0.
    EXPECT_EQ(seekBarValue(1, 0), 0);
    EXPECT_DOUBLE_EQ(seekBarTime(32767, 4), 4);
    EXPECT_DOUBLE_EQ(seekBarTime(0, 4), 0);
    // One second of a 4 s file is 32767 / 4 = 8191.75, cut to 8191. For 100000 s the same sum
    // would give 0, so the step is held at 1 or more.
    EXPECT_EQ(seekBarLineStep(4), 8191);
    EXPECT_EQ(seekBarLineStep(0), 1);
    EXPECT_EQ(seekBarLineStep(-1), 1);
    EXPECT_EQ(seekBarLineStep(100000), 1);
}

TEST(PlayerSeekBar, AClickPutsTheThumbsCentreUnderTheCursor) {
    // Channel from 10, 210 wide, thumb 10 wide: the thumb's centre travels from 15 to 215.
    struct Case {
        int x;
        int value;
    };
    // The value is (x - 15) / 200 of the range: 65 gives a quarter, 8191.75, cut to 8191. Clicks
    // at 0 and 400 lie beyond the travel and give the ends.
    const Case cases[] = {{15, 0}, {115, 16383}, {215, 32767}, {0, 0}, {400, 32767}, {65, 8191}};
    for (const Case& c : cases)
        EXPECT_EQ(seekBarValueAt(c.x, 10, 210, 10, 0, kSeekBarMax), c.value) << c.x;
    EXPECT_EQ(seekBarValueAt(50, 10, 10, 10, 0, kSeekBarMax), 0);  // no room to move
}

}  // namespace
}  // namespace tessaly
