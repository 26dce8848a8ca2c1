/*
 * Keeps the converter's options in a profile section and reads them back, driven by one table that
 * pairs each stored numeric name with a settings member. Loading first resets every option to its
 * default and then overlays what the section holds, so a rejected or partial section still leaves
 * usable settings. Saving walks the same table, then writes the task records and removes the
 * numbered ones that a shorter list no longer covers. Loading hands back only the task count and
 * encoder names; the task records are left to the caller. The remaining functions turn stored
 * option numbers into texts, size limits and per-format constraints.
 */
#include "model/ConverterSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "model/ConversionTask.h"
#include "platform/Paths.h"
#include "platform/UserRegistry.h"

namespace tessaly {

namespace {

// Stamped on every save. The range check in load() has its own upper bound, so raising this number
// means raising that bound too, or load() would reject what save() wrote.
constexpr uint32_t kLayoutVersion = 6;

const char* const kFormatTexts[kOutputFormatCount] = {"AVI", "DIVX-AVI", "MKV",
                                                      "WMV", "X264-MKV", "XVID-AVI"};
// Runs parallel to kFormatTexts: one format number indexes both. Extensions repeat, so a format
// cannot be recovered from its extension.
const char* const kFormatExtensions[kOutputFormatCount] = {"avi", "avi", "mkv",
                                                           "wmv", "mkv", "avi"};
const char* const kResolutionTexts[kOutputResolutionCount] = {"Auto 16:9 (Recommended)", "480p",
                                                              "576p", "720p", "1080p"};

// The stored numeric options in the order they are written. Strings ("Output Folder" first,
// "Audio Encoder" and "Video Encoder" after "Auto Shutdown") are handled around the table.
// Booleans are written as 0 or 1 and any non-zero value reads back as on; "Player Volume" is a
// signed value kept in the DWORD's bits. Entries marked CurrentOnly are read only from a
// section of the current layout version: older ones fall back to the defaults for them.
enum class Gate { Any, CurrentOnly };
// The member pointer's type selects the conversion to and from the stored 32-bit word, so an
// option of another type needs a new variant alternative.
struct NumericValue {
    const char* name;
    std::variant<bool ConverterSettings::*, uint32_t ConverterSettings::*,
                 int32_t ConverterSettings::*>
        field;
    Gate gate = Gate::Any;
};

using S = ConverterSettings;
const NumericValue kValues[] = {
    {"Preview", &S::preview},
    {"Overwrite", &S::overwrite},
    {"Internal Player", &S::internalPlayer},
    {"Output Resolution", &S::outputResolution},
    {"Output Format", &S::outputFormat, Gate::CurrentOnly},
    {"Auto Shutdown", &S::autoShutdown},
    {"Width Constraint", &S::widthConstraint, Gate::CurrentOnly},
    {"Height Constraint", &S::heightConstraint, Gate::CurrentOnly},
    {"Player Volume", &S::playerVolume},
    {"Player Mute", &S::playerMute},
    {"avi Legacy Size", &S::aviLegacySize},
    {"xvid AAC Passthrough", &S::xvidAacPassthrough},
    {"xvid AC3 Passthrough", &S::xvidAc3Passthrough},
    {"xvid DTS Passthrough", &S::xvidDtsPassthrough},
    {"xvid MP3 Passthrough", &S::xvidMp3Passthrough},
    {"xvid Max Bitrate", &S::xvidMaxBitrate},
    {"xvid Legacy Size", &S::xvidLegacySize},
    {"xvid Force Legacy", &S::xvidForceLegacy},
    {"xvid Width Constraint", &S::xvidWidthConstraint, Gate::CurrentOnly},
    {"xvid Height Constraint", &S::xvidHeightConstraint, Gate::CurrentOnly},
    {"x264 AAC Passthrough", &S::x264AacPassthrough},
    {"x264 AC3 Passthrough", &S::x264Ac3Passthrough},
    {"x264 DTS Passthrough", &S::x264DtsPassthrough},
    {"x264 MP3 Passthrough", &S::x264Mp3Passthrough},
    {"x264 Max Bitrate", &S::x264MaxBitrate},
    {"x264 Width Constraint", &S::x264WidthConstraint, Gate::CurrentOnly},
    {"x264 Height Constraint", &S::x264HeightConstraint, Gate::CurrentOnly},
    {"wmv Max Bitrate", &S::wmvMaxBitrate},
    {"wmv Width Constraint", &S::wmvWidthConstraint, Gate::CurrentOnly},
    {"wmv Height Constraint", &S::wmvHeightConstraint, Gate::CurrentOnly},
};
// The encoder names are written right after this entry.
constexpr std::string_view kBeforeEncoders = "Auto Shutdown";

// Negative numbers wrap modulo 2^32: -1 is stored as 0xFFFFFFFF, and setFromWord turns it back
// into -1.
uint32_t storedWord(const S& s, const NumericValue& v) {
    return std::visit(
        [&](auto member) -> uint32_t {
            using T = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, bool>)
                return s.*member ? 1u : 0u;
            else
                return uint32_t(s.*member);
        },
        v.field);
}

// Numbers are taken over without a range check, so code that uses an option as an index must check
// it first.
void setFromWord(S& s, const NumericValue& v, uint32_t word) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, bool>)
                s.*member = word != 0;
            else
                s.*member = T(word);
        },
        v.field);
}

}  // namespace

// Gives an empty text, not null, for a number outside the table, which a stored option can hold.
const char* outputFormatText(uint32_t index) {
    return index < kOutputFormatCount ? kFormatTexts[index] : "";
}

const char* outputResolutionText(uint32_t index) {
    return index < kOutputResolutionCount ? kResolutionTexts[index] : "";
}

const char* outputExtension(uint32_t format) {
    return format < kOutputFormatCount ? kFormatExtensions[format] : "";
}

std::string taskValueName(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "Task_%u", index);
    return name;
}

// The inverse of taskValueName, except that the prefix matches in any letter case: "task_12" gives
// 12. Names that taskValueName could not have produced give nothing, so unrelated values are not
// taken for tasks.
std::optional<uint32_t> taskValueNumber(std::string_view name) {
    if (name.size() <= 5)
        return std::nullopt;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "task_"[i])
            return std::nullopt;
    const char* first = name.data() + 5;
    const char* last = name.data() + name.size();
    // "Task_0" passes because its zero is the only digit; "Task_07" is refused, so two spellings
    // cannot mean the same task.
    if (*first == '0' && last - first > 1)
        return std::nullopt;  // "%u" never pads
    uint32_t n = 0;
    // For an unsigned target from_chars accepts neither sign nor leading space, and it reports
    // overflow, so "Task_4294967296" fails. Comparing the end catches trailing text, as in
    // "Task_12x".
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return n;
}

// Each limit is one byte below a power of two: 1 GiB, 2 GiB, then 4 GiB for index 2 and anything
// above. The 64-bit shifts are needed because 1 << 32 does not fit in 32 bits.
uint64_t legacySizeLimit(uint32_t index) {
    if (index == 0)
        return (uint64_t(1) << 30) - 1;
    if (index == 1)
        return (uint64_t(1) << 31) - 1;
    return (uint64_t(1) << 32) - 1;
}

void ConverterSettings::resetToDefaults() {
    ConverterSettings defaults;
    defaults.outputFolder = documentsFolder();
    *this = std::move(defaults);
}

ConverterSettings::Loaded ConverterSettings::load(const ProfileSection& store) {
    resetToDefaults();
    Loaded loaded;
    uint32_t version = store.getInt("Version", 0);
    // Leaving here keeps the defaults set above and versionAccepted unset, with neither task count
    // nor encoder names read.
    if (version < 4 || version > 6)
        return loaded;
    const bool current = version == kLayoutVersion;
    loaded.versionAccepted = true;

    outputFolder = store.getString("Output Folder", outputFolder);
    for (const auto& v : kValues) {
        if (v.gate == Gate::CurrentOnly && !current)
            continue;
        // The member's present value serves as the fallback, so an absent entry keeps its default.
        // This relies on the reset having run first.
        setFromWord(*this, v, store.getInt(v.name, storedWord(*this, v)));
    }
    loaded.taskCount = store.getInt("Task Count", 0);
    loaded.audioEncoder = store.getString("Audio Encoder", "");
    loaded.videoEncoder = store.getString("Video Encoder", "");
    return loaded;
}

void ConverterSettings::save(ProfileSection& store, const std::vector<const ConversionTask*>& tasks,
                             const std::string& audioEncoder,
                             const std::string& videoEncoder) const {
    // Lives until the function returns, so it spans all the writes and the deletions at the end.
    UserRegistry::Batch batch(store.registry());
    store.writeInt("Version", kLayoutVersion);
    store.writeString("Output Folder", outputFolder);
    for (const auto& v : kValues) {
        store.writeInt(v.name, storedWord(*this, v));
        // Compares the text, not the pointer. If the table entry is renamed, kBeforeEncoders must
        // follow, or the encoder names are no longer written.
        if (v.name == kBeforeEncoders) {
            store.writeString("Audio Encoder", audioEncoder);
            store.writeString("Video Encoder", videoEncoder);
        }
    }

    // Must be read before the new count overwrites it, because it bounds the clean-up: going from
    // 5 tasks to 3 deletes "Task_3" and "Task_4".
    uint32_t oldCount = store.getInt("Task Count", 0);
    uint32_t newCount = uint32_t(tasks.size());
    store.writeInt("Task Count", newCount);
    for (uint32_t i = 0; i < newCount; ++i) {
        // A null entry still uses up its number, so the tasks after it keep their list positions.
        if (!tasks[i])
            continue;
        auto bytes = tasks[i]->recordBytes();
        store.writeBinary(taskValueName(i), bytes.data(), bytes.size());
    }
    // The values numbered from the new count up to the old count - 1 are stale. Walk the values
    // that exist rather than every number in that range: a damaged "Task Count" may be huge.
    for (const auto& name : store.registry().valueNames(store.keyPath())) {
        auto n = taskValueNumber(name);
        if (n && *n >= newCount && *n < oldCount)
            store.deleteValue(name);
    }
}

// Creates no folder: when the path is empty, missing or not a directory, it switches to the
// documents folder and returns true to tell the caller that the setting changed.
bool ConverterSettings::ensureOutputFolderExists() {
    struct stat st {};
    if (!outputFolder.empty() && ::stat(outputFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    outputFolder = documentsFolder();
    return true;
}

// DivX shares the Xvid options. Formats without a case, and numbers that are no format, get the
// general constraint.
uint32_t ConverterSettings::widthConstraintFor(uint32_t format) const {
    switch (OutputFormat(format)) {
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi:
            return xvidWidthConstraint;
        case OutputFormat::Wmv:
            return wmvWidthConstraint;
        case OutputFormat::X264Mkv:
            return x264WidthConstraint;
        default:
            return widthConstraint;
    }
}

// Must group the formats as widthConstraintFor does, or a format would take its width and height
// from different option sets.
uint32_t ConverterSettings::heightConstraintFor(uint32_t format) const {
    switch (OutputFormat(format)) {
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi:
            return xvidHeightConstraint;
        case OutputFormat::Wmv:
            return wmvHeightConstraint;
        case OutputFormat::X264Mkv:
            return x264HeightConstraint;
        default:
            return heightConstraint;
    }
}

// No value means the format has no such option, which differs from a stored 0. The result does not
// take xvidForceLegacy into account.
std::optional<uint32_t> ConverterSettings::legacySizeFor(uint32_t format) const {
    switch (OutputFormat(format)) {
        case OutputFormat::Avi:
            return aviLegacySize;
        case OutputFormat::DivxAvi:
        case OutputFormat::XvidAvi:
            return xvidLegacySize;
        default:
            return std::nullopt;
    }
}

}  // namespace tessaly
