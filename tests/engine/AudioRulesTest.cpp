/*
 * Checks the pure decisions about sound: whether a source track may be copied as it is, and which
 * bitrate a re-encoded one gets. The subtype test takes a set of four codec switches, and another
 * function picks that set out of the settings by output format, so the two together decide on
 * copying. The MP3 and WMA ladders cover re-encoding. Each test compares returned values with a
 * literal table, without files or filters, and no state passes from one test to the next.
 */
#include "engine/AudioRules.h"

#include <gtest/gtest.h>

#include <limits>

#include "mediakit/MediaGuids.h"
#include "model/ConverterSettings.h"

namespace tessaly {
namespace {

// The largest bitrate a caller can pass; both ladders must answer it with a real step instead of
// running off their end.
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// Which codec switches let a subtype through.
struct SubtypeCase {
    Guid subtype;
    // The rows below fill these by position, so a change of order here changes the meaning of the
    // whole table. More than one may be true: the second row passes when either the AC-3 or the
    // DTS switch is on.
    bool ac3, aac, dts, mp3;
};

TEST(AudioRules, PassthroughTableForEverySwitchCombination) {
    const SubtypeCase cases[] = {
        {"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"_guid, true, false, false, false},
        {"{00002000-0000-0010-8000-00AA00389B71}"_guid, true, false, true, false},
        {"{4134504D-0000-0010-8000-00AA00389B71}"_guid, false, true, false, false},
        {"{0000A106-0000-0010-8000-00AA00389B71}"_guid, false, true, false, false},
        {"{000000FF-0000-0010-8000-00AA00389B71}"_guid, false, true, false, false},
        {"{00000278-0000-0010-8000-00AA00389B71}"_guid, false, true, false, false},
        {"{000001FF-0000-0010-8000-00AA00389B71}"_guid, false, true, false, false},
        {"{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}"_guid, false, false, true, false},
        {"{00000055-0000-0010-8000-00AA00389B71}"_guid, false, false, false, true},
        // Never passed: DTS under its own wave tag, MPEG audio under other subtypes, PCM, none.
        {"{00002001-0000-0010-8000-00AA00389B71}"_guid, false, false, false, false},
        {MEDIASUBTYPE_MPEG_AUDIO, false, false, false, false},
        {MEDIASUBTYPE_MPEG1Audio, false, false, false, false},
        {MEDIASUBTYPE_MPEG2_AUDIO, false, false, false, false},
        {MEDIASUBTYPE_PCM, false, false, false, false},
        {Guid{}, false, false, false, false},
        // One byte away from an accepted subtype.
        {"{E06D802C-DB46-11CF-B4D1-00805F6CBBEB}"_guid, false, false, false, false},
    };
    for (const SubtypeCase& c : cases) {
        // Each of the four low bits drives one switch, so 0 to 15 covers all combinations. The
        // expected value reads the switches back by name, so it holds whichever bit lands in which
        // field.
        for (int bits = 0; bits < 16; ++bits) {
            PassthroughSwitches s{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
            bool expected =
                (s.ac3 && c.ac3) || (s.aac && c.aac) || (s.dts && c.dts) || (s.mp3 && c.mp3);
            EXPECT_EQ(IsPassthroughAudio(c.subtype, s), expected)
                << c.subtype.toString() << " aac=" << s.aac << " ac3=" << s.ac3 << " dts=" << s.dts
                << " mp3=" << s.mp3;
        }
    }
}

// The two families get opposite values for each codec, so reading a switch from the wrong family
// fails the test. DivxAvi has no switches of its own here and must follow the xvid ones.
TEST(AudioRules, SwitchFamiliesPerFormat) {
    ConverterSettings s;
    s.xvidAacPassthrough = true;
    s.xvidAc3Passthrough = false;
    s.xvidDtsPassthrough = true;
    s.xvidMp3Passthrough = false;
    s.x264AacPassthrough = false;
    s.x264Ac3Passthrough = true;
    s.x264DtsPassthrough = false;
    s.x264Mp3Passthrough = true;
    for (OutputFormat f : {OutputFormat::DivxAvi, OutputFormat::XvidAvi}) {
        auto sw = passthroughSwitchesFor(s, uint32_t(f));
        ASSERT_TRUE(sw);
        EXPECT_TRUE(sw->aac && !sw->ac3 && sw->dts && !sw->mp3);
    }
    auto sw = passthroughSwitchesFor(s, uint32_t(OutputFormat::X264Mkv));
    ASSERT_TRUE(sw);
    EXPECT_TRUE(!sw->aac && sw->ac3 && !sw->dts && sw->mp3);
    // Formats without a switch family give an empty result, so a caller has to test it before
    // reading a switch.
    for (uint32_t f : {0u, 2u, 3u, 6u, 100u})
        EXPECT_FALSE(passthroughSwitchesFor(s, f)) << f;
}

// The input is rounded up to the next step: 64000 stays, 64001 becomes 80000. The top depends on
// the sample rate: 192000 from 32000 Hz up, but 160000 at 31999 Hz and below, where a rate of 0
// also falls.
TEST(AudioRules, Mp3Ladder) {
    struct Case {
        uint32_t sampleRate, input, expected;
    };
    const Case cases[] = {
        {44100, 128000, 128000}, {44100, 129000, 160000}, {22050, 200000, 160000},
        {48000, 320000, 192000}, {44100, 0, 64000},       {8000, 0, 64000},
        {44100, 1, 64000},       {44100, 64000, 64000},   {44100, 64001, 80000},
        {44100, 96000, 96000},   {44100, 112001, 128000}, {44100, 160000, 160000},
        {44100, 160001, 192000}, {44100, 192000, 192000}, {44100, 192001, 192000},
        {44100, kMax32, 192000}, {32000, 192000, 192000}, {31999, 192000, 160000},
        {31999, 160001, 160000}, {0, 128000, 128000},     {0, kMax32, 160000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLameBitrate(c.sampleRate, c.input), c.expected)
            << c.sampleRate << " Hz, " << c.input << " bps";
}

// A step holds inputs up to and including its own exact rate: 64040 stays, 64041 moves to 80024.
// The block alignment belongs to the step, not to the input, so both values must change together.
TEST(AudioRules, WmaLadder) {
    struct Case {
        uint32_t input, bitrate, blockAlignment;
    };
    const Case cases[] = {
        {0, 64040, 1487},       {64040, 64040, 1487},   {64041, 80024, 1858},
        {80024, 80024, 1858},   {80025, 96040, 2230},   {96040, 96040, 2230},
        {96041, 128040, 2973},  {128040, 128040, 2973}, {128041, 160040, 3716},
        {160040, 160040, 3716}, {160041, 192040, 4459}, {192000, 192040, 4459},
        {192040, 192040, 4459}, {kMax32, 192040, 4459},
    };
    for (const Case& c : cases) {
        WmaBitrate w = ChooseWmaBitrate(c.input);
        EXPECT_EQ(w.bitrate, c.bitrate) << c.input;
        EXPECT_EQ(w.blockAlignment, c.blockAlignment) << c.input;
    }
}

}  // namespace
}  // namespace tessaly
