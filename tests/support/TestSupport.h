// Helpers shared by the test programs: scratch folders, running tools (ffmpeg, ffprobe) without a
// shell, and the fixture cache of generated media.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::test {

// A fresh folder under the system's temporary folder, removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;   // -1 when the program could not be started or was killed
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a program with an argument vector (no shell), waiting for it to end.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText = {});

// Folder of generated fixtures, shared by the test programs of one build tree
// (TESSALY_FIXTURE_DIR, else a folder under the temporary folder). Created on first use.
std::filesystem::path fixtureDir();

// Returns the path of fixture `name` in fixtureDir(); when it is missing, runs `ffmpegArgs`
// (everything after "ffmpeg -y -v error") with the output path appended, writing to a temporary
// name first so an interrupted run leaves no half file. The name should change with the recipe.
std::string ensureFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// The project's source folder (TESSALY_SOURCE_DIR) and the shared real recordings
// (<source>/../shared/media).
std::filesystem::path sourceDir();
std::filesystem::path sharedMediaDir();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace tessaly::test
