// ConverterSettings: the user's options that outlive a run (output folder, format, resolution,
// switches, per-format encoding preferences, player volume), kept in the per-user store under
// "Software\\Quillmar Systems\\Tessaly\\Settings" together with the stored conversion list.
//
// One object, owned by the front end (main window or tessaly-cli), read by the engine, the
// geometry, the component check, the finishing and the player; only the front end writes it.
// Not thread-safe: used on the event loop's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/OutputFormat.h"

namespace tessaly {

class ProfileSection;
class ConversionTask;

// The combo texts, in index order.
const char* outputFormatText(uint32_t index);      // "AVI", "DIVX-AVI", ... or "" when out of range
const char* outputResolutionText(uint32_t index);  // "Auto 16:9 (Recommended)", "480p", ...
const char* outputExtension(uint32_t format);      // "avi", "mkv", "wmv" or "" when out of range

// Legacy AVI size limit in bytes of a size index: 0 -> 2^30-1, 1 -> 2^31-1, else 2^32-1.
uint64_t legacySizeLimit(uint32_t index);

// The store's name of task record `index`, "Task_%u".
std::string taskValueName(uint32_t index);
// The number of a "Task_%u" value name (ASCII case ignored, as the store does; no leading zeros,
// as "%u" never writes them), or nothing for any other name.
std::optional<uint32_t> taskValueNumber(std::string_view name);

struct ConverterSettings {
    // Values in the order they are written; defaults as set by resetToDefaults().
    std::string outputFolder;  // default: the user's documents folder
    bool preview = true;
    bool overwrite = false;
    bool internalPlayer = true;
    uint32_t outputResolution = 0;
    uint32_t outputFormat = 5;  // XVID-AVI
    bool autoShutdown = false;
    uint32_t widthConstraint = 3;
    uint32_t heightConstraint = 3;
    int32_t playerVolume = 0;  // hundredths of a decibel, -10000 .. 0
    bool playerMute = false;
    uint32_t aviLegacySize = 1;
    bool xvidAacPassthrough = false;
    bool xvidAc3Passthrough = false;
    bool xvidDtsPassthrough = false;
    bool xvidMp3Passthrough = false;
    uint32_t xvidMaxBitrate = 10000;  // kbps
    uint32_t xvidLegacySize = 1;
    bool xvidForceLegacy = true;
    uint32_t xvidWidthConstraint = 3;
    uint32_t xvidHeightConstraint = 3;
    bool x264AacPassthrough = true;
    bool x264Ac3Passthrough = true;
    bool x264DtsPassthrough = true;
    bool x264Mp3Passthrough = true;
    uint32_t x264MaxBitrate = 20000;
    uint32_t x264WidthConstraint = 3;
    uint32_t x264HeightConstraint = 3;
    uint32_t wmvMaxBitrate = 20000;
    uint32_t wmvWidthConstraint = 3;
    uint32_t wmvHeightConstraint = 3;

    // What Load hands back besides the options.
    struct Loaded {
        uint32_t taskCount = 0;  // 0 when the section was absent or of another version
        std::string audioEncoder;
        std::string videoEncoder;
        bool versionAccepted = false;  // "Version" was 4, 5 or 6
    };

    // Every option to its default; the output folder becomes the documents folder.
    void resetToDefaults();
    // Defaults, then the stored values, gated by "Version" (4, 5, 6; format and constraints only
    // from 6). Values are taken as read, without range checks.
    Loaded load(const ProfileSection& store);
    // "Version" = 6, every value in table order, then "Task Count" and one "Task_%u" per task,
    // deleting the stale "Task_%u" values of a longer earlier list. Write failures are ignored.
    void save(ProfileSection& store, const std::vector<const ConversionTask*>& tasks,
              const std::string& audioEncoder, const std::string& videoEncoder) const;

    // When the output folder is not an existing directory, it becomes the documents folder.
    // Returns true when it was replaced.
    bool ensureOutputFolderExists();

    // The width/height constraint exponents and the legacy size index the current format uses
    // (legacy size: nothing for MKV, WMV and X264-MKV).
    uint32_t widthConstraintFor(uint32_t format) const;
    uint32_t heightConstraintFor(uint32_t format) const;
    std::optional<uint32_t> legacySizeFor(uint32_t format) const;
};

}  // namespace tessaly
