// FilterPreference: which candidate filters intelligent connection may insert while the engine
// or the player renders a stream. Decoders and splitters of the preferred families are tried
// first; looser preferences let a file that the preferred filters cannot handle still convert.
//
// The name tests are pure functions on lower-cased texts, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

enum class FilterPreference : uint32_t {
    Any = 0,                            // every filter (last resort, and between renders)
    PreferredSplittersAndDecoders = 1,  // list A: engine, first try for video and audio
    PreferredDecoders = 2,              // list B: engine, second try for video
    PlaybackSplittersAndDecoders = 3,   // list A plus list C: player, first try
    PlaybackDecoders = 4,               // list B plus list C: player, second try
};

// The display name of the platform's AVI splitter, lower-cased; list A accepts it whatever its
// friendly name.
inline constexpr char kAviSplitterDisplayNameLower[] =
    "@device:sw:{083863f1-70de-11d0-bd40-00a0c911ce86}\\{1b544c20-fd0b-11ce-8c63-00aa0044b51e}";

// ASCII lower-casing, as the names are compared (non-ASCII bytes are kept).
std::string lowerAscii(std::string_view text);

// List A, on a lower-cased friendly name: begins with "ffdshow"; equals "mp4 splitter",
// "mpeg splitter" or "flv splitter"; or begins with "haali media splitter".
bool isPreferredSplitterOrDecoderName(std::string_view lowerName);
// List B: begins with "ffdshow", or contains "splitter" or "demultiplexer".
bool isPreferredDecoderName(std::string_view lowerName);
// List C: contains "source", "renderer", "directsound", "reader" or "parser", or equals
// "color space converter".
bool isPlaybackHelperName(std::string_view lowerName);

// Whether a candidate is accepted under `preference`, from its lower-cased display name and
// friendly name. Any (and any value outside 1..4) accepts everything; preferences 1 and 3 accept
// the AVI splitter by its display name before looking at the friendly name.
bool acceptsCandidate(FilterPreference preference, std::string_view lowerDisplayName,
                      std::string_view lowerFriendlyName);

}  // namespace tessaly
