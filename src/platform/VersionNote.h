// VersionNote: the version information of a program or module, read from its ELF note section
// ".tessaly.version" (written at build time by tessaly_version_note(), cmake/TessalyVersion.cmake,
// whose header documents the layout). A file that is not a 64-bit little-endian ELF file, or
// carries no such section, or whose note is malformed, has no version information.
//
// The file is outside input: every offset and size is checked against the file and the section
// before it is used, so a truncated or hostile file yields "no version information", never a read
// past what was read. Thread safety: free functions without shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

struct VersionInfo {
    // The fixed information: thirteen 32-bit words, 52 bytes.
    static constexpr uint32_t kSignature = 0xFEEF04BD;
    static constexpr size_t kFixedSize = 52;
    uint32_t signature = 0;
    uint32_t structVersion = 0;
    uint32_t fileVersionMs = 0;
    uint32_t fileVersionLs = 0;
    uint32_t productVersionMs = 0;
    uint32_t productVersionLs = 0;
    uint32_t flagsMask = 0;
    uint32_t flags = 0;
    uint32_t os = 0;
    uint32_t fileType = 0;  // 1 program, 2 module
    uint32_t fileSubtype = 0;
    uint32_t dateMs = 0;
    uint32_t dateLs = 0;

    struct Translation {
        uint16_t language = 0;
        uint16_t codePage = 0;
    };
    // The first (only) translation; absent when the note stops after the fixed information.
    std::optional<Translation> translation;
    // The version strings of that translation, in stored order (key, value).
    std::vector<std::pair<std::string, std::string>> strings;

    // A version string by key ("FileDescription", "ProductName", ...), or nothing.
    std::optional<std::string> string(std::string_view key) const;
};

// Reads the version note of the file at `path`; nothing when the file cannot be read or has none.
std::optional<VersionInfo> readVersionNote(const std::string& path);

// Parses the contents of a ".tessaly.version" section (one or more ELF notes); the note named
// "Tessaly" of type 1 is taken. Nothing when there is none or it is malformed.
std::optional<VersionInfo> parseVersionNoteSection(std::span<const uint8_t> section);

}  // namespace tessaly
