/*
 * Converts encoder settings between a fixed-size byte record and a struct, and refuses records
 * with values it does not accept. parse() checks the size, loads the little-endian fields at the
 * offsets below and then tests the ranges, so a caller gets a complete struct or nothing.
 * toRecord() writes to the same offsets over an optional base record, so bytes that no field
 * covers survive a round trip. The name tables serve both the range checks and the name lookups.
 */
#include "x264/X264Settings.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Guid.h"

namespace tessaly {

namespace {

// clang-format off
enum Offset : size_t {
    kRateControl = 4, kQuantizer = 8, kRateFactor = 12, kBitrate = 16, kPasses = 20, kCabac = 32,
    kStatsFile = 36, kPreset = 296, kTune = 300, kProfile = 304, kLevel = 308, kBFrames = 312,
    kKeyMax = 316, kKeyMin = 320, kRefs = 324, kThreads = 328, kVbvRate = 332, kVbvBuffer = 336,
    kLookahead = 340, kFourCc = 4424,
};
// clang-format on

constexpr const char* kPresets[] = {"medium", "ultrafast", "superfast", "veryfast",
                                    "faster", "fast",      "medium",    "slow",
                                    "slower", "veryslow",  "placebo"};
// The null at index 0 makes the encoder skip the option; kPresets has no such entry, so preset 0
// yields "medium" just as 6 does.
constexpr const char* kTunes[] = {nullptr, "film", "animation",  "grain",      "stillimage",
                                  "psnr",  "ssim", "fastdecode", "zerolatency"};
constexpr const char* kProfiles[] = {nullptr, "baseline", "main", "high"};

bool isAnnexBCode(uint32_t code) {
    return code == 0 || code == makeFourCc("H264") || code == makeFourCc("h264") ||
           code == makeFourCc("X264") || code == makeFourCc("x264");
}

}  // namespace

std::optional<X264Settings> X264Settings::parse(std::span<const uint8_t> r) {
    if (r.size() != kRecordSize)
        return std::nullopt;
    auto u32 = [&](size_t offset) { return loadLe32(r.data() + offset); };
    X264Settings s;
    uint32_t rate = u32(kRateControl);
    if (rate != 0 && rate != 1 && rate != 3)
        return std::nullopt;
    s.rateControl = RateControl(rate);
    s.quantizer = u32(kQuantizer);
    s.rateFactorTenths = u32(kRateFactor);
    s.bitrateKbps = u32(kBitrate);
    s.passes = u32(kPasses);
    s.cabac = u32(kCabac);
    const char* text = reinterpret_cast<const char*>(r.data() + kStatsFile);
    // The length is bounded by the field, so text that fills all 260 bytes without a NUL does not
    // run on into the preset.
    s.statsFile.assign(text, strnlen(text, kStatsFileSize));
    s.preset = u32(kPreset);
    s.tune = u32(kTune);
    s.profile = u32(kProfile);
    s.levelTenths = u32(kLevel);
    s.bFrames = u32(kBFrames);
    s.keyIntervalMax = u32(kKeyMax);
    s.keyIntervalMin = u32(kKeyMin);
    s.referenceFrames = u32(kRefs);
    s.threads = u32(kThreads);
    s.vbvMaxRateKbps = u32(kVbvRate);
    s.vbvBufferKbit = u32(kVbvBuffer);
    s.lookahead = u32(kLookahead);
    s.fourCc = u32(kFourCc);

    if (s.quantizer > 69 || s.rateFactorTenths > 510 || s.passes > 1 || s.cabac > 1)
        return std::nullopt;
    // The bitrate is checked in this mode only; with the others a record may carry 0 or any other
    // value.
    if (s.rateControl == RateControl::AverageBitrate &&
        (s.bitrateKbps < 1 || s.bitrateKbps > 200000))
        return std::nullopt;
    // Zero stands for the default, so only 1 to 9, below a factor of 1.0, are refused here.
    if (s.rateFactorTenths != 0 && s.rateFactorTenths < 10)
        return std::nullopt;
    // The table sizes are the limits: preset 10 passes and 11 fails, and a name added to a table
    // widens its range.
    if (s.preset >= std::size(kPresets) || s.tune >= std::size(kTunes) ||
        s.profile >= std::size(kProfiles))
        return std::nullopt;
    if (s.levelTenths != 0 && (s.levelTenths < 10 || s.levelTenths > 62))
        return std::nullopt;
    if (s.bFrames > 16 || s.referenceFrames > 16 || s.threads > 64 || s.lookahead > 250 ||
        s.keyIntervalMax > 100000 || s.keyIntervalMin > 100000)
        return std::nullopt;
    if (!isAnnexBCode(s.fourCc))
        return std::nullopt;
    return s;
}

std::vector<uint8_t> X264Settings::toRecord(std::span<const uint8_t> base) const {
    std::vector<uint8_t> r(kRecordSize, 0);
    if (base.size() == kRecordSize)
        std::copy(base.begin(), base.end(), r.begin());
    auto put = [&](size_t offset, uint32_t v) { storeLe32(r.data() + offset, v); };
    put(kRateControl, uint32_t(rateControl));
    put(kQuantizer, quantizer);
    put(kRateFactor, rateFactorTenths);
    put(kBitrate, bitrateKbps);
    put(kPasses, passes);
    put(kCabac, cabac);
    // Clears the old name first, or the tail of a longer one from the base would remain behind the
    // new one. At most 259 bytes are copied, so the last byte stays NUL.
    std::memset(r.data() + kStatsFile, 0, kStatsFileSize);
    std::memcpy(r.data() + kStatsFile, statsFile.data(),
                std::min(statsFile.size(), kStatsFileSize - 1));
    put(kPreset, preset);
    put(kTune, tune);
    put(kProfile, profile);
    put(kLevel, levelTenths);
    put(kBFrames, bFrames);
    put(kKeyMax, keyIntervalMax);
    put(kKeyMin, keyIntervalMin);
    put(kRefs, referenceFrames);
    put(kThreads, threads);
    put(kVbvRate, vbvMaxRateKbps);
    put(kVbvBuffer, vbvBufferKbit);
    put(kLookahead, lookahead);
    put(kFourCc, fourCc);
    return r;
}

// The fields are public and may hold values that parse() never saw, so the index is checked here
// too.
const char* X264Settings::presetName() const {
    return preset < std::size(kPresets) ? kPresets[preset] : nullptr;
}
const char* X264Settings::tuneName() const {
    return tune < std::size(kTunes) ? kTunes[tune] : nullptr;
}
const char* X264Settings::profileName() const {
    return profile < std::size(kProfiles) ? kProfiles[profile] : nullptr;
}

}  // namespace tessaly
