// Output naming: the file a conversion writes, "%s-hd.%s" after the input's base name, or
// "%s-hd-%u.%s" when that name is taken and existing outputs are to be kept.
//
// Pure computation plus existence tests of candidate names in the output folder (files, folders
// and links all count as taken; a test that fails for any reason, a missing folder included,
// counts as free). Safe on any thread; touches nothing but the candidates' directory entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

struct ConverterSettings;
struct TaskRecord;

enum class OverwriteMode { KeepExisting, Replace };

// How many names a search without overwriting tries: the unnumbered one and 1 .. 32766.
inline constexpr uint32_t kOutputNameCandidates = 32767;

struct OutputName {
    std::string folder;     // the output folder as given
    std::string baseName;   // the input's file name without its last extension
    std::string extension;  // "avi", "mkv" or "wmv"
    std::string fileName;   // "clip-hd.mkv", "clip-hd-2.mkv"; shown in status texts
    std::string path;       // folder and file name joined with one "/"
};

enum class OutputNameStatus {
    Ok,
    NoFreeName,     // every candidate exists and existing files are kept: nothing may be written
    InvalidFormat,  // the output format index names no format (only from a damaged store)
};

struct OutputNameResult {
    OutputNameStatus status = OutputNameStatus::Ok;
    // Filled when status is Ok; on NoFreeName folder, base name and extension are filled and
    // fileName and path stay empty, so no caller can write over an existing file by mistake.
    OutputName name;
    std::string message;  // why there is no name, empty when status is Ok

    bool ok() const { return status == OutputNameStatus::Ok; }
};

// The file name of a path: the text after its last "/", "\\" or ":" (the whole path when it has
// none). Stored lists may hold paths written on other systems, hence all three separators.
std::string_view InputFileName(std::string_view inputPath);
// The file name up to its last "." (the whole name when it has none).
std::string_view BaseName(std::string_view fileName);
// folder + "/" + name, without doubling a "/" that ends the folder.
std::string JoinPath(std::string_view folder, std::string_view name);

// Names the output of `inputPath` in `outputFolder`. With Replace the unnumbered name is used
// whether or not it exists. With KeepExisting the first free name of "%s-hd.%s",
// "%s-hd-1.%s", "%s-hd-2.%s" ... up to number 32766 wins, so gaps are reused; when all are
// taken the result is NoFreeName with the message "no free output file name for \"%s\"".
OutputNameResult MakeOutputPath(std::string_view inputPath, std::string_view outputFolder,
                                std::string_view extension, OverwriteMode overwrite);

// MakeOutputPath with the task's input path and the settings' output folder, output format
// extension and "Overwrite" switch; InvalidFormat when the format index is out of range.
OutputNameResult PlanOutputName(const TaskRecord& task, const ConverterSettings& settings);

}  // namespace tessaly
