/*
 * Gathers a file's directory facts, version note and MD5 digest and writes them as children of one
 * log element. The helpers' return values speak of log writes only: a file that cannot be looked
 * up or read changes or drops an element and is no failure. WriteFileInfo runs the steps in order,
 * skips the remaining ones after a failed write, and ends the element in either case.
 */
#include "tracelog/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <ctime>

#include "platform/ExclusiveFile.h"
#include "platform/VersionNote.h"
#include "tracelog/LogSession.h"
#include "tracelog/Md5Context.h"

namespace tessaly {

namespace {

constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;
constexpr uint32_t kDevice = 0x40;
constexpr uint32_t kReparsePoint = 0x400;

constexpr size_t kHashBlockSize = 16384;

// Keeps the first failure of a sequence of log writes.
struct FirstFailure {
    HRESULT hr = S_OK;
    // Success codes other than S_OK are not recorded, so hr is either S_OK or a failure.
    void operator+=(HRESULT next) {
        if (succeeded(hr) && failed(next))
            hr = next;
    }
};

HRESULT writeFileStats(TraceLog& log, const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        // The lookup's error becomes the content of the element; what is returned is the result of
        // writing it.
        HRESULT error = HresultFromErrno(errno, path);
        return log.WriteElement("FileStats", "error=\"0x%.8X\"", static_cast<unsigned>(error));
    }
    // statx with no flags follows symbolic links, so a second lookup has to ask about the path
    // itself. If it fails, the path counts as no link.
    struct stat link {};
    bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const auto& created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    std::string creation = logTimestamp(std::time_t(created.tv_sec));
    std::string access = logTimestamp(std::time_t(st.stx_atime.tv_sec));
    std::string write = logTimestamp(std::time_t(st.stx_mtime.tv_sec));
    return log.WriteElement("FileStats",
                            "attributes=\"0x%.8X\" size=\"%" PRIu64
                            "\" creation=\"%s\" lastaccess=\"%s\" "
                            "lastwrite=\"%s\"",
                            fileAttributeWord(st.stx_mode, isLink, path), uint64_t(st.stx_size),
                            creation.c_str(), access.c_str(), write.c_str());
}

// Returns ready-made attributes. The high and low words are joined into one 16-digit number:
// 0x00010002 and 0x00030004 read as 0x0001000200030004. With eight digits a word the fixed part is
// 68 characters and fits the buffer.
std::string versionText(const VersionInfo& info) {
    char fixed[128];
    std::snprintf(fixed, sizeof fixed, "fileversion=\"0x%.8X%.8X\" productversion=\"0x%.8X%.8X\"",
                  info.fileVersionMs, info.fileVersionLs, info.productVersionMs,
                  info.productVersionLs);
    std::string text = fixed;
    if (!info.translation)
        return text;
    static const struct {
        const char* key;
        const char* attribute;
    } kStrings[] = {{"FileDescription", "description"}, {"FileVersion", "fileversionstring"},
                    {"ProductName", "productname"},     {"ProductVersion", "productversionstring"},
                    {"CompanyName", "company"},         {"LegalCopyright", "copyright"}};
    for (const auto& s : kStrings) {
        // A string the note lacks adds no attribute. Values are free text, so they are escaped to
        // keep the quotes around them intact.
        if (auto value = info.string(s.key))
            text.append(" ")
                .append(s.attribute)
                .append("=\"")
                .append(TraceLog::Escape(*value))
                .append("\"");
    }
    return text;
}

// A file that cannot be opened gives no element and S_OK. The digest is built block by block, so
// memory use does not grow with the file; an empty file still gets an element, with the digest of
// no bytes.
HRESULT writeFileHash(TraceLog& log, const std::string& path) {
    ExclusiveFile file;
    if (failed(file.open(path, FileAccess::Read, FileSharing::None, FileCreation::OpenExisting)))
        return S_OK;
    Md5Context md5;
    uint8_t block[kHashBlockSize];
    while (true) {
        HRESULT hr;
        ptrdiff_t n = file.read(block, sizeof block, hr);
        if (n < 0)
            return S_OK;  // a read error ends the hash without an element
        if (n == 0)
            break;
        md5.Update(block, size_t(n));
    }
    file.close();
    auto d = md5.Final();
    return log.WriteElement("FileHash",
                            "value=\"0x%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%."
                            "2X%.2X\"",
                            d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                            d[11], d[12], d[13], d[14], d[15]);
}

}  // namespace

// The bits are combined independently: a regular file named ".x" with mode 0444 gives 0x20 + 0x1 +
// 0x2 = 0x23.
uint32_t fileAttributeWord(unsigned mode, bool isSymlink, const std::string& path) {
    uint32_t word = 0;
    if (S_ISDIR(mode))
        word |= kDirectory;
    else if (S_ISREG(mode))
        word |= kArchive;
    else
        word |= kDevice;
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        word |= kReadOnly;
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    // A path ending in "/" has an empty last component and is not hidden; "." and ".." are
    // directory references, not hidden names.
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        word |= kHidden;
    if (isSymlink)
        word |= kReparsePoint;
    return word;
}

HRESULT WriteFileInfo(TraceLog& log, const std::string& path) {
    TraceLog::Scope lock(log);
    HRESULT begun = log.BeginElement("FileInfo", "path=\"%s\"", TraceLog::Escape(path).c_str());
    // An element that was not begun must not be ended, so this returns before the common end
    // below.
    if (failed(begun))
        return begun;
    FirstFailure result;
    result += writeFileStats(log, path);
    std::optional<VersionInfo> version;
    // The version note is read before the hash because its absence is one of the two reasons to
    // hash. After a failed write neither is read, which saves a pass over the whole file.
    if (succeeded(result.hr)) {
        version = readVersionNote(path);
        // Passed through "%s" because the version strings may contain percent signs, which would
        // otherwise be read as format directives.
        if (version)
            result += log.WriteElement("FileVersionInfo", "%s", versionText(*version).c_str());
    }
    if (succeeded(result.hr) && (!version || (log.LevelMask() & kTraceFileHash)))
        result += writeFileHash(log, path);
    // Ended even after a failed write; an earlier failure remains the result.
    result += log.EndElement("FileInfo");
    return result.hr;
}

}  // namespace tessaly
