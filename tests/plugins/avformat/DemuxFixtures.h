// Generated media for the reading-side tests: one short clip (about a second, small frames) per
// container family, made with the ffmpeg tool and cached in the fixture folder.
#pragma once

#include <string>
#include <vector>

namespace tessaly::test {

// Sources of test pictures and tones for the recipes.
std::vector<std::string> testVideo(const std::string& size = "160x120", int rate = 25,
                                   double seconds = 1.0);
std::vector<std::string> testAudio(int rate = 44100, double seconds = 1.0);

// The SubRip files a Matroska fixture takes its two subtitle tracks from (written on demand).
std::string subtitleFile(int which);

// A fixture made by `recipe` (ffmpeg arguments without the output path) under `name`.
std::string fixture(const std::string& name, const std::vector<std::string>& recipe);

// Concatenates argument lists.
std::vector<std::string> args(std::initializer_list<std::vector<std::string>> parts);

}  // namespace tessaly::test
