/*
 * Keeps the converter's options in memory and moves them to and from a profile section, together
 * with the list of queued tasks. Loading starts from defaults and overlays what the store holds,
 * so a missing value leaves its default in place. Saving writes the options, then the tasks as
 * numbered values, and finally removes numbered values left over from a longer list. The remaining
 * functions turn format and resolution numbers into texts, limits and the option that applies to a
 * format.
 */
#include "app/ConverterSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>

#include "mainwindow/ConversionTask.h"
#include "platform/Paths.h"
#include "platform/UserRegistry.h"

namespace tessaly {

namespace {

// The layout that save() writes. load() also accepts 4 and 5, but reads the output format and the
// width and height constraints only from this one.
constexpr uint32_t kLayoutVersion = 6;

// Indexed by the stored format number, as is the extension table below; both must keep the same
// order. Number 4 is "X264-MKV" here and "mkv" there.
const char* const kFormatTexts[kOutputFormatCount] = {"AVI", "DIVX-AVI", "MKV",
                                                      "WMV", "X264-MKV", "XVID-AVI"};
const char* const kFormatExtensions[kOutputFormatCount] = {"avi", "avi", "mkv",
                                                           "wmv", "mkv", "avi"};
const char* const kResolutionTexts[kOutputResolutionCount] = {"Auto 16:9 (Recommended)", "480p",
                                                              "576p", "720p", "1080p"};

// One switch, read back as a boolean: any non-zero value counts as on.
void readBool(const ProfileSection& store, const char* name, bool& field) {
    // The field's present value doubles as the fallback, so the caller must have set the default
    // before reading.
    field = store.getInt(name, field ? 1 : 0) != 0;
}
void readInt(const ProfileSection& store, const char* name, uint32_t& field) {
    field = store.getInt(name, field);
}
void readInt(const ProfileSection& store, const char* name, int32_t& field) {
    // Signed values travel through the store's unsigned type and back: -1 is kept as 4294967295
    // and returns as -1.
    field = int32_t(store.getInt(name, uint32_t(field)));
}

}  // namespace

// The number can come straight from the store, where load() checks no range, so one past the table
// gives "" instead of reading beyond its end.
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
    // The longest result, "Task_4294967295", takes 16 bytes with its terminator, so the buffer
    // never cuts a name.
    char name[32];
    std::snprintf(name, sizeof name, "Task_%u", index);
    return name;
}

// Inverse of taskValueName, strict except that the prefix may be in any case: "TASK_12" gives 12,
// while "Task_", "Task_07", "Task_3x" and "Task_4294967296" give nothing. Being strict matters
// because save() deletes values by the number found here.
std::optional<uint32_t> taskValueNumber(std::string_view name) {
    if (name.size() <= 5)
        return std::nullopt;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour.
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "task_"[i])
            return std::nullopt;
    const char* first = name.data() + 5;
    const char* last = name.data() + name.size();
    if (*first == '0' && last - first > 1)
        return std::nullopt;  // "%u" never pads
    uint32_t n = 0;
    // A number too large for 32 bits sets ec; trailing characters leave end short of last.
    auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return n;
}

// One byte below 1, 2 or 4 GiB: index 0 gives 1073741823, index 1 gives 2147483647, and every
// higher index gives 4294967295. The shifts are done in 64 bits because 1 << 32 does not fit in
// 32.
uint64_t legacySizeLimit(uint32_t index) {
    if (index == 0)
        return (uint64_t(1) << 30) - 1;
    if (index == 1)
        return (uint64_t(1) << 31) - 1;
    return (uint64_t(1) << 32) - 1;
}

// Assigning a fresh object resets every field at once, including fields added later; only the
// output folder needs a value worked out at run time.
void ConverterSettings::resetToDefaults() {
    ConverterSettings defaults;
    defaults.outputFolder = documentsFolder();
    *this = std::move(defaults);
}

// Resets first, so settings from an earlier load cannot survive as fallbacks. A missing "Version"
// reads as 0 and is refused like any number outside 4 to 6: the caller gets the defaults and an
// untouched Loaded.
ConverterSettings::Loaded ConverterSettings::load(const ProfileSection& store) {
    resetToDefaults();
    Loaded loaded;
    uint32_t version = store.getInt("Version", 0);
    if (version < 4 || version > 6)
        return loaded;
    // False for layouts 4 and 5. Their output format and size constraints are then passed over and
    // stay at the defaults, even if values with those names exist.
    const bool current = version == kLayoutVersion;
    loaded.versionAccepted = true;

    outputFolder = store.getString("Output Folder", outputFolder);
    readBool(store, "Preview", preview);
    readBool(store, "Overwrite", overwrite);
    readBool(store, "Internal Player", internalPlayer);
    readInt(store, "Output Resolution", outputResolution);
    readInt(store, "Player Volume", playerVolume);
    readBool(store, "Player Mute", playerMute);
    if (current)
        readInt(store, "Output Format", outputFormat);
    readBool(store, "Auto Shutdown", autoShutdown);
    if (current) {
        readInt(store, "Width Constraint", widthConstraint);
        readInt(store, "Height Constraint", heightConstraint);
    }
    readInt(store, "avi Legacy Size", aviLegacySize);
    readBool(store, "xvid AAC Passthrough", xvidAacPassthrough);
    readBool(store, "xvid AC3 Passthrough", xvidAc3Passthrough);
    readBool(store, "xvid DTS Passthrough", xvidDtsPassthrough);
    readBool(store, "xvid MP3 Passthrough", xvidMp3Passthrough);
    readInt(store, "xvid Max Bitrate", xvidMaxBitrate);
    readInt(store, "xvid Legacy Size", xvidLegacySize);
    readBool(store, "xvid Force Legacy", xvidForceLegacy);
    if (current) {
        readInt(store, "xvid Width Constraint", xvidWidthConstraint);
        readInt(store, "xvid Height Constraint", xvidHeightConstraint);
    }
    readBool(store, "x264 AAC Passthrough", x264AacPassthrough);
    readBool(store, "x264 AC3 Passthrough", x264Ac3Passthrough);
    readBool(store, "x264 DTS Passthrough", x264DtsPassthrough);
    readBool(store, "x264 MP3 Passthrough", x264Mp3Passthrough);
    readInt(store, "x264 Max Bitrate", x264MaxBitrate);
    if (current) {
        readInt(store, "x264 Width Constraint", x264WidthConstraint);
        readInt(store, "x264 Height Constraint", x264HeightConstraint);
    }
    readInt(store, "wmv Max Bitrate", wmvMaxBitrate);
    if (current) {
        readInt(store, "wmv Width Constraint", wmvWidthConstraint);
        readInt(store, "wmv Height Constraint", wmvHeightConstraint);
    }
    // These belong to the caller rather than to the settings, so they are handed back as read. The
    // count is not compared with the task values that exist.
    loaded.taskCount = store.getInt("Task Count", 0);
    loaded.audioEncoder = store.getString("Audio Encoder", "");
    loaded.videoEncoder = store.getString("Video Encoder", "");
    return loaded;
}

void ConverterSettings::save(ProfileSection& store, const std::vector<const ConversionTask*>& tasks,
                             const std::string& audioEncoder,
                             const std::string& videoEncoder) const {
    // Lives until the method returns, so the writes and the deletions below all fall within one
    // batch.
    UserRegistry::Batch batch(store.registry());
    auto b = [](bool v) { return v ? 1u : 0u; };
    store.writeInt("Version", kLayoutVersion);
    store.writeString("Output Folder", outputFolder);
    store.writeInt("Preview", b(preview));
    store.writeInt("Overwrite", b(overwrite));
    store.writeInt("Internal Player", b(internalPlayer));
    store.writeInt("Output Resolution", outputResolution);
    store.writeInt("Output Format", outputFormat);
    store.writeInt("Auto Shutdown", b(autoShutdown));
    store.writeString("Audio Encoder", audioEncoder);
    store.writeString("Video Encoder", videoEncoder);
    store.writeInt("Width Constraint", widthConstraint);
    store.writeInt("Height Constraint", heightConstraint);
    store.writeInt("Player Volume", uint32_t(playerVolume));
    store.writeInt("Player Mute", b(playerMute));
    store.writeInt("avi Legacy Size", aviLegacySize);
    store.writeInt("xvid AAC Passthrough", b(xvidAacPassthrough));
    store.writeInt("xvid AC3 Passthrough", b(xvidAc3Passthrough));
    store.writeInt("xvid DTS Passthrough", b(xvidDtsPassthrough));
    store.writeInt("xvid MP3 Passthrough", b(xvidMp3Passthrough));
    store.writeInt("xvid Max Bitrate", xvidMaxBitrate);
    store.writeInt("xvid Legacy Size", xvidLegacySize);
    store.writeInt("xvid Force Legacy", b(xvidForceLegacy));
    store.writeInt("xvid Width Constraint", xvidWidthConstraint);
    store.writeInt("xvid Height Constraint", xvidHeightConstraint);
    store.writeInt("x264 AAC Passthrough", b(x264AacPassthrough));
    store.writeInt("x264 AC3 Passthrough", b(x264Ac3Passthrough));
    store.writeInt("x264 DTS Passthrough", b(x264DtsPassthrough));
    store.writeInt("x264 MP3 Passthrough", b(x264Mp3Passthrough));
    store.writeInt("x264 Max Bitrate", x264MaxBitrate);
    store.writeInt("x264 Width Constraint", x264WidthConstraint);
    store.writeInt("x264 Height Constraint", x264HeightConstraint);
    store.writeInt("wmv Max Bitrate", wmvMaxBitrate);
    store.writeInt("wmv Width Constraint", wmvWidthConstraint);
    store.writeInt("wmv Height Constraint", wmvHeightConstraint);

    // Must be read before the new count is written over it; otherwise both counts would be equal
    // and no stale task would be found.
    uint32_t oldCount = store.getInt("Task Count", 0);
    uint32_t newCount = uint32_t(tasks.size());
    store.writeInt("Task Count", newCount);
    for (uint32_t i = 0; i < newCount; ++i) {
        // A null entry still uses up its number, so the tasks after it keep their positions and
        // the count still covers them.
        if (!tasks[i])
            continue;
        auto bytes = tasks[i]->recordBytes();
        store.writeBinary(taskValueName(i), bytes.data(), bytes.size());
    }
    // The values numbered from the new count up to the old count - 1 are stale. Walk the values
    // that exist rather than every number in that range: a damaged "Task Count" may be huge.
    for (const auto& name : store.registry().valueNames(store.keyPath())) {
        // With an old count of 5 and a new one of 3, Task_3 and Task_4 go; Task_7 and names that
        // are not task names stay.
        auto n = taskValueNumber(name);
        if (n && *n >= newCount && *n < oldCount)
            store.deleteValue(name);
    }
}

// Tests the folder and falls back to the documents folder; it does not create the missing one.
// True tells the caller that outputFolder was changed. stat follows links, so a link to a folder
// is accepted.
bool ConverterSettings::ensureOutputFolderExists() {
    struct stat st {};
    if (!outputFolder.empty() && ::stat(outputFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    outputFolder = documentsFolder();
    return true;
}

// DivX and Xvid share one setting. AVI, MKV and any number outside the known formats take the
// general constraint, so an odd stored format still gets an answer.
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

// Must group the formats exactly as widthConstraintFor does, or a width and a height from
// different settings would be paired.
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

// Nothing is returned for WMV, both MKV formats and unknown numbers, which lets the caller tell
// "no such option" from a stored 0.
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
