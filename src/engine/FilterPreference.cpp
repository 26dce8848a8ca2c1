#include "engine/FilterPreference.h"

namespace tessaly {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool IsPreferredSplitterOrDecoderName(std::string_view name) {
    return startsWith(name, "ffdshow") || name == "mp4 splitter" || name == "mpeg splitter" ||
           name == "flv splitter" || startsWith(name, "haali media splitter");
}

bool IsPreferredDecoderName(std::string_view name) {
    return startsWith(name, "ffdshow") || contains(name, "splitter") ||
           contains(name, "demultiplexer");
}

bool IsPlaybackHelperName(std::string_view name) {
    return contains(name, "source") || contains(name, "renderer") ||
           contains(name, "directsound") || contains(name, "reader") || contains(name, "parser") ||
           name == "color space converter";
}

bool AcceptsCandidate(FilterPreference preference, std::string_view displayName,
                      std::string_view friendlyName) {
    switch (preference) {
        case FilterPreference::PreferredSplittersAndDecoders:
        case FilterPreference::PlaybackSplittersAndDecoders:
            if (displayName == kAviSplitterDisplayNameLower)
                return true;
            if (IsPreferredSplitterOrDecoderName(friendlyName))
                return true;
            return preference == FilterPreference::PlaybackSplittersAndDecoders &&
                   IsPlaybackHelperName(friendlyName);
        case FilterPreference::PreferredDecoders:
        case FilterPreference::PlaybackDecoders:
            if (IsPreferredDecoderName(friendlyName))
                return true;
            return preference == FilterPreference::PlaybackDecoders &&
                   IsPlaybackHelperName(friendlyName);
        case FilterPreference::Any:
        default:
            return true;
    }
}

}  // namespace tessaly
