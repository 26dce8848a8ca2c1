// Output naming: the file a conversion writes, "%s-hd.%s" after the input's base name, or
// "%s-hd-%u.%s" when that name is taken and existing outputs are to be kept.
//
// Only "/" separates folders: ":" and "\\" are ordinary characters of a Linux file name, so
// "cam1 10:00:00.mkv" and "cam2 10:00:00.mkv" keep names of their own.
//
// Existence tests of candidate names in the output folder: files, folders and links all count as
// taken; a test that fails for any other reason (a missing folder included) counts as free. When
// existing outputs are kept, the engine claims the name it chooses: the empty file is created
// with an exclusive create at the moment the name is chosen, so another conversion running at
// the same time (another tessaly-cli writing into the same folder) can never choose it too. Safe
// on any thread; touches nothing but the candidates' directory entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

struct ConverterSettings;
struct TaskRecord;

enum class OverwriteMode { KeepExisting, Replace };
// Peek only tests names (the plan command); Claim creates the chosen name exclusively (the
// engine, when a task starts). Replace never claims: the existing file is deleted and written.
enum class NameClaim { Peek, Claim };

// The longest output path a task record holds (its field is 1024 bytes with the terminator) and
// the longest file name Linux file systems take.
inline constexpr size_t kMaxOutputPathBytes = 1023;
inline constexpr size_t kMaxOutputFileNameBytes = 255;

// How many names a search without overwriting tries: the unnumbered one and 1 .. 32766.
inline constexpr uint32_t kOutputNameCandidates = 32767;

struct OutputName {
    std::string folder;     // the output folder as given
    std::string baseName;   // the input's file name without its last extension
    std::string extension;  // "avi", "mkv" or "wmv"
    std::string fileName;   // "clip-hd.mkv", "clip-hd-2.mkv"; shown in status texts
    std::string path;       // folder and file name joined with one "/"
    bool claimed = false;   // the empty file at `path` was created by this naming
};

enum class OutputNameStatus {
    Ok,
    NoFreeName,     // every candidate exists and existing files are kept: nothing may be written
    InvalidFormat,  // the output format index names no format (only from a damaged store)
    TooLong,        // the file name or the whole path is longer than a file system or the task
                    // record takes
};

struct OutputNameResult {
    OutputNameStatus status = OutputNameStatus::Ok;
    // Filled when status is Ok; on NoFreeName folder, base name and extension are filled and
    // fileName and path stay empty, so no caller can write over an existing file by mistake.
    OutputName name;
    std::string message;  // why there is no name, empty when status is Ok

    bool ok() const { return status == OutputNameStatus::Ok; }
};

// The file name of a path: the text after its last "/" (the whole path when it has none).
std::string_view inputFileName(std::string_view inputPath);
// The file name up to its last "." (the whole name when it has none).
std::string_view baseName(std::string_view fileName);
// folder + "/" + name, without doubling a "/" that ends the folder.
std::string joinPath(std::string_view folder, std::string_view name);

// Names the output of `inputPath` in `outputFolder`. With Replace the unnumbered name is used
// whether or not it exists. With KeepExisting the first free name of "%s-hd.%s",
// "%s-hd-1.%s", "%s-hd-2.%s" ... up to number 32766 wins, so gaps are reused; when all are
// taken the result is NoFreeName with the message "no free output file name for \"%s\"". With
// Claim the free name is created empty with O_EXCL (a name another process creates first counts
// as taken); when the folder does not let it be created (missing, not writable) the name is
// still returned, unclaimed, and the conversion fails when it writes. A name beyond
// kMaxOutputFileNameBytes or a path beyond kMaxOutputPathBytes gives TooLong with the message
// "the output file name \"%s\" is too long", and nothing is created.
OutputNameResult MakeOutputPath(std::string_view inputPath, std::string_view outputFolder,
                                std::string_view extension, OverwriteMode overwrite,
                                NameClaim claim = NameClaim::Peek);

// MakeOutputPath with the task's input path and the settings' output folder, output format
// extension and "Overwrite" switch; InvalidFormat when the format index is out of range.
OutputNameResult planOutputName(const TaskRecord& task, const ConverterSettings& settings,
                                NameClaim claim = NameClaim::Peek);

}  // namespace tessaly
