/*
 * Builds ffmpeg argument lists for synthetic pictures and tones and passes finished recipes to
 * ensureFixture. A recipe is joined by args in the order given, so the inputs have to come before
 * the encoder options that apply to the output.
 */
#include "DemuxFixtures.h"

#include <filesystem>

#include "support/TestSupport.h"

namespace tessaly::test {

std::vector<std::string> testVideo(const std::string& size, int rate, double seconds) {
    return {"-f", "lavfi", "-i",
            "testsrc=size=" + size + ":rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}

std::vector<std::string> testAudio(int rate, double seconds) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}

std::string subtitleFile(int which) {
    // 1 selects the file with two cues; any other number gets the single German cue.
    std::string path = (fixtureDir() / ("demux-subs-" + std::to_string(which) + ".srt")).string();
    if (!std::filesystem::exists(path)) {
        std::string text = which == 1 ? "1\n00:00:00,100 --> 00:00:00,500\nFirst line\n\n"
                                        "2\n00:00:00,600 --> 00:00:00,900\nSecond line\n\n"
                                      : "1\n00:00:00,200 --> 00:00:00,700\nErste Zeile\n\n";
        // Written under a temporary name and then renamed, so the final path never exists half
        // written and the check above can trust it.
        writeFile(path + ".tmp", text);
        std::filesystem::rename(path + ".tmp", path);
    }
    return path;
}

std::string fixture(const std::string& name, const std::vector<std::string>& recipe) {
    return ensureFixture(name, recipe);
}

std::vector<std::string> args(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace tessaly::test
