/*
 * Converts between the fixed-size Xvid record and its fields. parse() reads every field at its
 * byte offset and refuses the whole record if one is out of range, while toRecord() writes the
 * fields back over a base record without checking them. Zeros that mean "default" pass through
 * both unchanged, and only the effective methods resolve them or apply the DivX limits, so a round
 * trip does not turn a default into a fixed number.
 */
#include "xvid/XvidSettings.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

// clang-format off
enum Offset : size_t {
    kRateControl = 0, kBitrate = 4, kTwoPassSize = 8, kStatsFile = 12,
    kProfile = 3472, kQuantizer = 3476, kBFrames = 3480, kKeyInterval = 3484,
    kMotionEffort = 3488, kFlags = 3492, kMinQuantizer = 3496, kMaxQuantizer = 3500,
    kThreads = 3504, kDecisionDepth = 3508,
};
// clang-format on

}  // namespace

std::optional<XvidSettings> XvidSettings::parse(std::span<const uint8_t> r) {
    // The exact size is tested first, because every later read uses a fixed offset with no bounds
    // check of its own.
    if (r.size() != kRecordSize)
        return std::nullopt;
    auto u32 = [&](size_t offset) { return loadLe32(r.data() + offset); };
    XvidSettings s;
    uint32_t rate = u32(kRateControl);
    uint32_t profile = u32(kProfile);
    if (rate > 1 || profile > 1)
        return std::nullopt;
    s.rateControl = RateControl(rate);
    s.profile = Profile(profile);
    s.bitrateKbps = u32(kBitrate);
    s.twoPassSizeKiB = u32(kTwoPassSize);
    const char* text = reinterpret_cast<const char*>(r.data() + kStatsFile);
    // The length is bounded by the field, so a name that fills all 260 bytes without a NUL does
    // not run on into the reserved bytes.
    s.statsFile.assign(text, strnlen(text, kStatsFileSize));
    s.quantizer = u32(kQuantizer);
    s.bFrames = u32(kBFrames);
    s.keyInterval = u32(kKeyInterval);
    s.motionEffort = u32(kMotionEffort);
    s.flags = u32(kFlags);
    s.minQuantizer = u32(kMinQuantizer);
    s.maxQuantizer = u32(kMaxQuantizer);
    s.threads = u32(kThreads);
    // The cast is well defined even for an unknown value, since the enum has a fixed 32-bit
    // underlying type; the next test then refuses anything above 1.
    s.decisionDepth = DecisionDepth(u32(kDecisionDepth));
    if (u32(kDecisionDepth) > 1)
        return std::nullopt;
    // The bitrate matters only in this mode, so a constant quantizer record may hold any number
    // here, 0 included.
    if (s.rateControl == RateControl::AverageBitrate &&
        (s.bitrateKbps < 1 || s.bitrateKbps > 100000))
        return std::nullopt;
    if (s.quantizer > 31 || s.bFrames > 4 || s.motionEffort > 6 || (s.flags & ~kAllFlags) ||
        s.minQuantizer > 31 || s.maxQuantizer > 31 || s.threads > 64 || s.keyInterval > 100000)
        return std::nullopt;
    // Compared only when both are set, since 0 stands for a default: 10 with 5 is refused, 10 with
    // 0 is accepted.
    if (s.minQuantizer && s.maxQuantizer && s.minQuantizer > s.maxQuantizer)
        return std::nullopt;
    return s;
}

std::vector<uint8_t> XvidSettings::toRecord(std::span<const uint8_t> base) const {
    std::vector<uint8_t> r(kRecordSize, 0);
    if (base.size() == kRecordSize)
        std::copy(base.begin(), base.end(), r.begin());
    auto put = [&](size_t offset, uint32_t v) { storeLe32(r.data() + offset, v); };
    put(kRateControl, uint32_t(rateControl));
    put(kBitrate, bitrateKbps);
    put(kTwoPassSize, twoPassSizeKiB);
    // Cleared first so that a shorter name leaves no tail of the base's longer one. At most 259
    // bytes are then copied, which keeps the last byte 0 as terminator.
    std::memset(r.data() + kStatsFile, 0, kStatsFileSize);
    std::memcpy(r.data() + kStatsFile, statsFile.data(),
                std::min(statsFile.size(), kStatsFileSize - 1));
    put(kProfile, uint32_t(profile));
    put(kQuantizer, quantizer);
    put(kBFrames, bFrames);
    put(kKeyInterval, keyInterval);
    put(kMotionEffort, motionEffort);
    put(kFlags, flags);
    put(kMinQuantizer, minQuantizer);
    put(kMaxQuantizer, maxQuantizer);
    put(kThreads, threads);
    put(kDecisionDepth, uint32_t(decisionDepth));
    return r;
}

uint32_t XvidSettings::effectiveBFrames() const {
    // With the DivX profile 3 becomes 1 and 0 stays 0; the stored field is not changed, so
    // switching the profile back restores the 3.
    return profile == Profile::DivxCompatible ? std::min<uint32_t>(bFrames, 1) : bFrames;
}

uint32_t XvidSettings::effectiveFlags() const {
    // Masks out 0x010 and 0x020 for the DivX profile: 0x1FF becomes 0x1CF.
    return profile == Profile::DivxCompatible ? flags & ~uint32_t(kQuarterPel | kGlobalMotion)
                                              : flags;
}

}  // namespace tessaly
