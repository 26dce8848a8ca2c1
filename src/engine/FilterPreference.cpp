/*
 * Decides by name alone whether a candidate filter may be used under a preference.
 * acceptsCandidate picks the name lists that belong to the preference and stops at the first
 * match. The comparisons are exact byte comparisons, so callers must pass both names through
 * lowerAscii first, or a name such as "FFDShow" matches nothing.
 */
#include "engine/FilterPreference.h"

namespace tessaly {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix yields a shorter substr and so compares unequal; position 0
    // is valid even for an empty text.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool isPreferredSplitterOrDecoderName(std::string_view name) {
    return startsWith(name, "ffdshow") || name == "mp4 splitter" || name == "mpeg splitter" ||
           name == "flv splitter" || startsWith(name, "haali media splitter");
}

bool isPreferredDecoderName(std::string_view name) {
    // Wider than list A: "avi splitter" matches here by its friendly name, whereas list A takes
    // that filter by its display name.
    return startsWith(name, "ffdshow") || contains(name, "splitter") ||
           contains(name, "demultiplexer");
}

bool isPlaybackHelperName(std::string_view name) {
    return contains(name, "source") || contains(name, "renderer") ||
           contains(name, "directsound") || contains(name, "reader") || contains(name, "parser") ||
           name == "color space converter";
}

bool acceptsCandidate(FilterPreference preference, std::string_view displayName,
                      std::string_view friendlyName) {
    switch (preference) {
        case FilterPreference::PreferredSplittersAndDecoders:
        case FilterPreference::PlaybackSplittersAndDecoders:
            if (displayName == kAviSplitterDisplayNameLower)
                return true;
            if (isPreferredSplitterOrDecoderName(friendlyName))
                return true;
            // Preference 1 ends here with false; preference 3 gets a further chance through list
            // C.
            return preference == FilterPreference::PlaybackSplittersAndDecoders &&
                   isPlaybackHelperName(friendlyName);
        case FilterPreference::PreferredDecoders:
        case FilterPreference::PlaybackDecoders:
            if (isPreferredDecoderName(friendlyName))
                return true;
            return preference == FilterPreference::PlaybackDecoders &&
                   isPlaybackHelperName(friendlyName);
        case FilterPreference::Any:
        default:
            return true;
    }
}

}  // namespace tessaly
