/*
 * Decides from fixed tables whether an audio stream can be passed on unencoded and which bitrate
 * an encoder gets. passthroughSwitchesFor picks the switches of an output format, and
 * IsPassthroughAudio applies them to a stream's subtype. The two bitrate functions are independent
 * of these and walk their ladders in opposite directions, so the order of the table entries is
 * part of the rules.
 */
#include "engine/AudioRules.h"

#include <array>
#include <span>

#include "mediakit/MediaGuids.h"
#include "model/ConverterSettings.h"

namespace tessaly {

namespace {

constexpr std::array kAc3Subtypes{MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_WAVE_AC3};
constexpr std::array kAacSubtypes{MEDIASUBTYPE_MP4A, MEDIASUBTYPE_AAC_A106, MEDIASUBTYPE_AAC_FF,
                                  MEDIASUBTYPE_AAC_278, MEDIASUBTYPE_AAC_1FF};
// Wave-format DTS is recognised under tag 0x2000, the tag it shares with AC3 (not 0x2001), so a
// tag-0x2000 stream passes when either switch is on.
constexpr std::array kDtsSubtypes{MEDIASUBTYPE_DTS, MEDIASUBTYPE_WAVE_AC3};
constexpr std::array kMp3Subtypes{MEDIASUBTYPE_MP3};

bool matchesAny(const Guid& subtype, std::span<const Guid> accepted) {
    for (const Guid& g : accepted)
        if (g == subtype)
            return true;
    return false;
}

constexpr std::array<uint32_t, 7> kLadderKbps{64, 80, 96, 112, 128, 160, 192};
// The last step repeats 160 in place of 192, which keeps both arrays the same type so that one
// reference can bind to either.
constexpr std::array<uint32_t, 7> kLadderKbpsLowRate{64, 80, 96, 112, 128, 160, 160};

struct WmaStep {
    uint32_t above;  // the step applies to input bitrates strictly above this value
    WmaBitrate choice;
};
// Must stay in descending order, as the first match wins. Each threshold equals the bitrate of the
// next lower step, so 96040 is not above 96040, falls to the 80024 row and gets 96040, while 96041
// gets 128040.
constexpr std::array<WmaStep, 5> kWmaLadder{{
    {160040, {192040, 4459}},
    {128040, {160040, 3716}},
    {96040, {128040, 2973}},
    {80024, {96040, 2230}},
    {64040, {80024, 1858}},
}};
constexpr WmaBitrate kWmaLowest{64040, 1487};

}  // namespace

std::optional<PassthroughSwitches> passthroughSwitchesFor(const ConverterSettings& s,
                                                          uint32_t format) {
    switch (OutputFormat(format)) {
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi:
            // The values are matched by position to aac, ac3, dts, mp3; all are bool, so a swapped
            // pair would still compile.
            return PassthroughSwitches{s.xvidAacPassthrough, s.xvidAc3Passthrough,
                                       s.xvidDtsPassthrough, s.xvidMp3Passthrough};
        case OutputFormat::X264Mkv:
            return PassthroughSwitches{s.x264AacPassthrough, s.x264Ac3Passthrough,
                                       s.x264DtsPassthrough, s.x264Mp3Passthrough};
        default:
            return std::nullopt;
    }
}

bool IsPassthroughAudio(const Guid& audioSubtype, PassthroughSwitches switches) {
    if (switches.ac3 && matchesAny(audioSubtype, kAc3Subtypes))
        return true;
    if (switches.aac && matchesAny(audioSubtype, kAacSubtypes))
        return true;
    if (switches.dts && matchesAny(audioSubtype, kDtsSubtypes))
        return true;
    if (switches.mp3 && matchesAny(audioSubtype, kMp3Subtypes))
        return true;
    return false;
}

// At 44100 Hz an input of 100000 gives 112000 and 200000 gives 192000; at 22050 Hz 200000 gives
// 160000.
uint32_t ChooseLameBitrate(uint32_t sampleRate, uint32_t inputAudioBitrate) {
    const auto& ladder = sampleRate >= 32000 ? kLadderKbps : kLadderKbpsLowRate;
    for (uint32_t kbps : ladder)
        if (uint64_t(kbps) * 1000 >= inputAudioBitrate)
            return kbps * 1000;
    return ladder.back() * 1000;
}

WmaBitrate ChooseWmaBitrate(uint32_t inputAudioBitrate) {
    for (const WmaStep& step : kWmaLadder)
        if (inputAudioBitrate > step.above)
            return step.choice;
    // Reached for inputs up to 64040, including 0.
    return kWmaLowest;
}

}  // namespace tessaly
