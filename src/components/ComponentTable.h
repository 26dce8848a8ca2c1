// ComponentTable: the outside media components each output format needs, in the order they are
// probed, the minimum file versions the program accepts, and where each component's installer
// lies on the maker's server. Constant data; every function may be called from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>

namespace tessaly {

enum class Component {
    X264Codec,         // the "x264" video compressor
    XvidCodec,         // the "xvid" video compressor and the system's Xvid library
    LameEncoder,       // the LAME MP3 encoder filter
    MatroskaMuxer,     // the Matroska multiplexer filter
    MatroskaSplitter,  // the Matroska splitter filter
    SplitterPack,      // the splitter pack's four filters
    FfdshowDecoders,   // the ffdshow audio and video decoders
};

// A file version as two 32-bit halves: ms = major.minor, ls = build.revision, 16 bits each.
struct FileVersion {
    uint32_t ms = 0;
    uint32_t ls = 0;

    static constexpr FileVersion of(uint16_t major, uint16_t minor, uint16_t build,
                                    uint16_t revision) {
        return {uint32_t(major) << 16 | minor, uint32_t(build) << 16 | revision};
    }
    // At least `minimum`: ms greater, or ms equal and ls not smaller (unsigned comparisons).
    constexpr bool atLeast(FileVersion minimum) const {
        return ms > minimum.ms || (ms == minimum.ms && ls >= minimum.ls);
    }
    constexpr auto operator<=>(const FileVersion&) const = default;
    // "major.minor.build.revision"
    std::string text() const;
};

// The minimum module versions of the components probed with a version.
inline constexpr FileVersion kLameMinimumVersion = FileVersion::of(1, 0, 60, 51128);
inline constexpr FileVersion kMatroskaSplitterMinimumVersion = FileVersion::of(1, 9, 42, 1);
inline constexpr FileVersion kSplitterPackMinimumVersion = FileVersion::of(1, 0, 0, 5);
inline constexpr FileVersion kSplitterPackLastMinimumVersion = FileVersion::of(1, 0, 0, 0);
inline constexpr FileVersion kFfdshowMinimumVersion = FileVersion::of(1, 0, 7, 3021);

// Exact configuration state sizes of the two video compressors.
inline constexpr int32_t kX264StateSize = 9048;
inline constexpr int32_t kXvidStateSize = 3532;
// The oldest Xvid library accepted: 1.2.2, as the library numbers its versions.
inline constexpr int32_t kXvidMinimumLibraryVersion = (1 << 16) | (2 << 8) | 2;

// The components output format `format` (0 AVI ... 5 XVID-AVI) needs, in probing order; empty
// for an index outside 0 to 5.
std::span<const Component> componentsForFormat(uint32_t format);

// The installer's path on the maker's server ("/codecs/x264vfw_17_1145bm_18747.exe", ...).
const char* installerPath(Component component);

// A short name for logs and test output ("x264 video codec", ...).
const char* componentName(Component component);

}  // namespace tessaly
