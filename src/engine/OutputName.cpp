/*
 * Works out where a conversion writes. planOutputName checks the format index and passes the
 * settings on to MakeOutputPath, which builds the name from the input's base name and either takes
 * it as it is (Replace) or walks through numbered candidates until one is free. In that walk, Peek
 * only looks at the folder, while Claim creates the file as its test. Every candidate is measured
 * before the file system is touched, and failures come back as a status with a message.
 */
#include "engine/OutputName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "model/ConversionTask.h"
#include "model/ConverterSettings.h"

namespace tessaly {

namespace {

// lstat rather than stat: a dangling link is a name that is taken, and following it would let
// the conversion create a file wherever the link points.
bool nameTaken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string numberedFileName(std::string_view baseName, uint32_t number,
                             std::string_view extension) {
    std::string name(baseName);
    name += "-hd";
    // Number 0 stands for the plain name: "clip" and "mkv" give "clip-hd.mkv" with 0 and
    // "clip-hd-2.mkv" with 2.
    if (number != 0) {
        name += '-';
        name += std::to_string(number);
    }
    name += '.';
    name += extension;
    return name;
}

enum class ClaimResult { Claimed, Taken, Unclaimable, TooLong };

// Creates the name exclusively. Taken when anything already has it.
ClaimResult claimName(const std::string& path) {
    // Testing and creating are a single system call, so no other process can take the name in
    // between. The descriptor is closed at once because only the directory entry is wanted.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        ::close(fd);
        return ClaimResult::Claimed;
    }
    switch (errno) {
        case EEXIST:
            return ClaimResult::Taken;
        case ENAMETOOLONG:
            return ClaimResult::TooLong;
        default:
            // A missing or read-only folder: the name is free, the write will fail and say why.
            return ClaimResult::Unclaimable;
    }
}

bool fits(const std::string& fileName, const std::string& path) {
    // Both limits are inclusive and count bytes, not characters. With "-hd.mkv" adding 7 bytes, a
    // base name of 248 just fits and one of 249 does not.
    return fileName.size() <= kMaxOutputFileNameBytes && path.size() <= kMaxOutputPathBytes;
}

OutputNameResult tooLong(OutputNameResult result, const std::string& fileName) {
    result.status = OutputNameStatus::TooLong;
    result.message = "the output file name \"" + fileName + "\" is too long";
    result.name.fileName.clear();
    result.name.path.clear();
    return result;
}

}  // namespace

// The result is a view into the caller's text and must not outlive it. A path ending in "/" gives
// an empty name.
std::string_view inputFileName(std::string_view inputPath) {
    size_t cut = inputPath.rfind('/');
    return cut == std::string_view::npos ? inputPath : inputPath.substr(cut + 1);
}

std::string_view baseName(std::string_view fileName) {
    // Only the last extension goes: "a.b.mkv" becomes "a.b", and ".mkv" becomes empty.
    size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

OutputNameResult MakeOutputPath(std::string_view inputPath, std::string_view outputFolder,
                                std::string_view extension, OverwriteMode overwrite,
                                NameClaim claim) {
    OutputNameResult result;
    OutputName& name = result.name;
    name.folder = outputFolder;
    name.baseName = baseName(inputFileName(inputPath));
    name.extension = extension;

    if (overwrite == OverwriteMode::Replace) {
        std::string fileName = numberedFileName(name.baseName, 0, extension);
        std::string path = joinPath(outputFolder, fileName);
        if (!fits(fileName, path))
            return tooLong(std::move(result), fileName);
        name.fileName = std::move(fileName);
        name.path = std::move(path);
        return result;
    }
    // If "clip-hd.mkv" and "clip-hd-1.mkv" exist, the third round returns "clip-hd-2.mkv". The
    // length is checked in each round because the number lengthens the name: one of exactly 255
    // bytes fits unnumbered but not with "-1".
    for (uint32_t n = 0; n < kOutputNameCandidates; ++n) {
        std::string fileName = numberedFileName(name.baseName, n, extension);
        std::string path = joinPath(outputFolder, fileName);
        if (!fits(fileName, path))
            return tooLong(std::move(result), fileName);
        if (claim == NameClaim::Claim) {
            ClaimResult claimed = claimName(path);
            if (claimed == ClaimResult::Taken)
                continue;
            // The file system may allow less than the constants checked above, so its own refusal
            // is reported the same way.
            if (claimed == ClaimResult::TooLong)
                return tooLong(std::move(result), fileName);
            // A name that could not be created ends the search too, with claimed left false; only
            // a taken name moves on to the next number.
            name.claimed = claimed == ClaimResult::Claimed;
        } else if (nameTaken(path)) {
            continue;
        }
        name.fileName = std::move(fileName);
        name.path = std::move(path);
        return result;
    }
    // Reached only when every candidate was taken; fileName and path have not been assigned by
    // then.
    result.status = OutputNameStatus::NoFreeName;
    result.message =
        "no free output file name for \"" + numberedFileName(name.baseName, 0, extension) + "\"";
    return result;
}

OutputNameResult planOutputName(const TaskRecord& task, const ConverterSettings& settings,
                                NameClaim claim) {
    // Tested first, so that outputExtension is never asked about an index outside the known
    // formats.
    if (settings.outputFormat >= kOutputFormatCount) {
        OutputNameResult result;
        result.status = OutputNameStatus::InvalidFormat;
        result.message = "unknown output format " + std::to_string(settings.outputFormat);
        return result;
    }
    return MakeOutputPath(
        fieldText(task.inputPath), settings.outputFolder, outputExtension(settings.outputFormat),
        settings.overwrite ? OverwriteMode::Replace : OverwriteMode::KeepExisting, claim);
}

}  // namespace tessaly
