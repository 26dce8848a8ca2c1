/*
 * Locates one named section in a 64-bit little-endian ELF file and decodes the note inside it into
 * a VersionInfo. readVersionNote walks from the ELF header to the section table, then the name
 * table, then the section's bytes, which it hands to parseVersionNoteSection; that parser touches
 * memory only. File access goes through Reader, whose range check lets callers pass on offsets and
 * sizes taken straight from the file. Numbers are assembled byte by byte, so neither alignment nor
 * the host's byte order matters.
 */
#include "platform/VersionNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessaly {

namespace {

constexpr std::string_view kSectionName = ".tessaly.version";
// The explicit length 8 keeps the trailing NUL in the view. The name size stored in a note counts
// that NUL, so a 7-character view would never match.
constexpr std::string_view kNoteName{"Tessaly\0", 8};
constexpr uint32_t kNoteType = 1;
// Sizes we are willing to read; anything larger is not our note.
constexpr uint64_t kMaxSectionSize = 1 << 20;
constexpr uint64_t kMaxSectionCount = 1 << 16;
constexpr uint64_t kMaxNamesSize = 1 << 22;

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16. The 64-bit type keeps a 32-bit size
// near its maximum from wrapping to 0.
uint64_t align4(uint64_t v) {
    return (v + 3) & ~uint64_t(3);
}

class Reader {
  public:
    explicit Reader(const std::string& path) {
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        struct stat st {};
        // For anything but a regular file size_ stays 0, so read() refuses every request for at
        // least one byte.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
    }
    ~Reader() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads exactly `count` bytes at `offset`, which must lie inside the file.
    bool read(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) const {
        // The count is compared with the remainder instead of adding it to the offset, because
        // that sum could wrap around.
        if (fd_ < 0 || offset > size_ || count > size_ - offset)
            return false;
        out.resize(size_t(count));
        uint64_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, out.data() + done, size_t(count - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes here means the file has shrunk since its size was taken; without this
            // exit the loop would never end.
            if (n <= 0)
                return false;
            done += uint64_t(n);
        }
        return true;
    }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

constexpr uint32_t kShtNobits = 8;

SectionHeader sectionAt(const std::vector<uint8_t>& table, uint64_t index, uint64_t entrySize) {
    // The caller must have loaded the whole entry, of at least 64 bytes. The stride is the file's
    // own entry size, so longer entries work too.
    const uint8_t* p = table.data() + index * entrySize;
    return SectionHeader{le32(p), le32(p + 4), le64(p + 24), le64(p + 32), le32(p + 40)};
}

}  // namespace

// Exact, case-sensitive search in stored order; with duplicate keys the first one wins.
std::optional<std::string> VersionInfo::string(std::string_view key) const {
    for (const auto& [k, v] : strings)
        if (k == key)
            return v;
    return std::nullopt;
}

std::optional<VersionInfo> parseVersionNoteSection(std::span<const uint8_t> s) {
    size_t pos = 0;
    // pos never passes s.size(), so the subtraction cannot wrap. 12 bytes are the three words in
    // front of every note.
    while (s.size() - pos >= 12) {
        uint32_t nameSize = le32(&s[pos]);
        uint32_t descSize = le32(&s[pos + 4]);
        uint32_t type = le32(&s[pos + 8]);
        uint64_t nameStart = pos + 12;
        uint64_t descStart = nameStart + align4(nameSize);
        // The first test protects the subtraction in the second. With pos 0 and a name size of 8,
        // descStart is 20, so a 72-byte section leaves 52 bytes for the description.
        if (descStart > s.size() || descSize > s.size() - descStart)
            return std::nullopt;
        std::string_view name(reinterpret_cast<const char*>(s.data() + nameStart), nameSize);
        if (type == kNoteType && name == kNoteName) {
            auto desc = s.subspan(size_t(descStart), descSize);
            if (desc.size() < VersionInfo::kFixedSize)
                return std::nullopt;
            VersionInfo info;
            // The order of these pointers is the stored order of the words. Thirteen words of 4
            // bytes make up kFixedSize, so the loop stays inside desc.
            uint32_t* words[] = {&info.signature,
                                 &info.structVersion,
                                 &info.fileVersionMs,
                                 &info.fileVersionLs,
                                 &info.productVersionMs,
                                 &info.productVersionLs,
                                 &info.flagsMask,
                                 &info.flags,
                                 &info.os,
                                 &info.fileType,
                                 &info.fileSubtype,
                                 &info.dateMs,
                                 &info.dateLs};
            for (size_t i = 0; i < 13; ++i)
                *words[i] = le32(&desc[i * 4]);
            if (info.signature != VersionInfo::kSignature)
                return std::nullopt;
            size_t at = VersionInfo::kFixedSize;
            if (desc.size() - at < 4)
                return info;
            info.translation = VersionInfo::Translation{le16(&desc[at]), le16(&desc[at + 2])};
            at += 4;
            // Pairs of NUL-terminated key and value; an empty key (or the end) ends the list.
            auto nextString = [&](std::string& out) {
                // The search stops at the end of the description; a string without a NUL fails and
                // leaves the position unchanged.
                const void* nul = std::memchr(desc.data() + at, 0, desc.size() - at);
                if (!nul)
                    return false;
                size_t len = size_t(static_cast<const uint8_t*>(nul) - (desc.data() + at));
                out.assign(reinterpret_cast<const char*>(desc.data() + at), len);
                at += len + 1;
                return true;
            };
            while (at < desc.size()) {
                std::string key, value;
                if (!nextString(key) || key.empty())
                    break;
                // A key whose value is cut off is dropped, while the pairs gathered before it are
                // kept.
                if (!nextString(value))
                    break;
                info.strings.emplace_back(std::move(key), std::move(value));
            }
            return info;
        }
        // Notes start on 4-byte boundaries, so a description of 53 bytes advances by 56. After a
        // last note without padding, next lies past the end and the search stops.
        uint64_t next = descStart + align4(descSize);
        if (next <= pos || next > s.size())
            break;
        pos = size_t(next);
    }
    return std::nullopt;
}

std::optional<VersionInfo> readVersionNote(const std::string& path) {
    Reader file(path);
    std::vector<uint8_t> header;
    if (!file.read(0, 64, header))
        return std::nullopt;
    if (std::memcmp(header.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[4] != 2 /* 64-bit */ || header[5] != 1 /* little-endian */)
        return std::nullopt;
    uint64_t tableOffset = le64(&header[0x28]);
    uint64_t entrySize = le16(&header[0x3A]);
    uint64_t count = le16(&header[0x3C]);
    uint64_t namesIndex = le16(&header[0x3E]);
    // sectionAt needs at least 64 bytes per entry, and offset 0 means that there is no section
    // table.
    if (tableOffset == 0 || entrySize < 64)
        return std::nullopt;

    std::vector<uint8_t> first;
    // Entry 0 is read on its own first, because it may hold the real section count, which the size
    // of the full table depends on.
    if (!file.read(tableOffset, entrySize, first))
        return std::nullopt;
    SectionHeader zero = sectionAt(first, 0, entrySize);
    if (count == 0)
        count = zero.size;  // more sections than the header's 16 bits can hold
    // 0xFFFF marks an index too large for the header field; entry 0 then carries it in its link.
    if (namesIndex == 0xFFFF)
        namesIndex = zero.link;
    if (count == 0 || count > kMaxSectionCount || namesIndex >= count)
        return std::nullopt;

    std::vector<uint8_t> table;
    if (!file.read(tableOffset, count * entrySize, table))
        return std::nullopt;
    SectionHeader namesSection = sectionAt(table, namesIndex, entrySize);
    // A section of this type occupies no bytes in the file, so its offset and size describe
    // nothing that can be read.
    if (namesSection.type == kShtNobits || namesSection.size > kMaxNamesSize)
        return std::nullopt;
    std::vector<uint8_t> names;
    if (!file.read(namesSection.offset, namesSection.size, names))
        return std::nullopt;

    // Entry 0 is reserved and describes no section.
    for (uint64_t i = 1; i < count; ++i) {
        SectionHeader sh = sectionAt(table, i, entrySize);
        if (sh.name >= names.size())
            continue;
        const char* name = reinterpret_cast<const char*>(names.data() + sh.name);
        size_t maxLen = names.size() - sh.name;
        // Once the bounded length matches, the view of the same length is known to lie inside
        // names.
        if (strnlen(name, maxLen) != kSectionName.size() ||
            std::string_view(name, kSectionName.size()) != kSectionName)
            continue;
        // The first section with this name decides the result; a later one is not tried.
        if (sh.type == kShtNobits || sh.size > kMaxSectionSize)
            return std::nullopt;
        std::vector<uint8_t> contents;
        if (!file.read(sh.offset, sh.size, contents))
            return std::nullopt;
        return parseVersionNoteSection(contents);
    }
    return std::nullopt;
}

}  // namespace tessaly
