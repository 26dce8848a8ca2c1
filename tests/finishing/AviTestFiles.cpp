/*
 * Three pieces share the little-endian helpers below. RiffBytes assembles structures in a string,
 * and a recursive walker flattens a file into a list with parents before children. That list
 * drives readAviContents, whose result writeOpenDml lays out again with indexes in every RIFF form
 * that holds chunks. The writer reserves room for the header list first, streams the chunks, and
 * fills in sizes and super indexes once they are known. File failures in the reader and writer
 * surface as std::runtime_error, while walkAvi returns an empty list for a file it cannot open.
 */
#include "finishing/AviTestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tessaly::test {

// Low byte first: 0x1234 becomes 34 12. The wider versions build on this, so the order holds for
// them too.
std::string le16(uint16_t v) {
    return {char(v), char(v >> 8)};
}
std::string le32(uint32_t v) {
    return le16(uint16_t(v)) + le16(uint16_t(v >> 16));
}
std::string le64(uint64_t v) {
    return le32(uint32_t(v)) + le32(uint32_t(v >> 32));
}

// Starts at the highest byte and shifts down to the lowest. The uint8_t cast keeps bytes of 0x80
// and above from sign-extending into the result, and at() throws if fewer than four bytes remain.
uint32_t readLe32(const std::string& bytes, size_t position) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes.at(position + size_t(i)));
    return v;
}

// Gives the code the value it has when read from a file as a little-endian integer. fourCc must
// have at least four characters.
uint32_t code32(const char* fourCc) {
    return readLe32(std::string(fourCc, 4), 0);
}

// The size field stays zero until end() patches it, so the header position is remembered on a
// stack.
size_t RiffBytes::begin(const char* code, const char* type) {
    size_t position = bytes_.size();
    bytes_ += std::string(code, 4) + le32(0) + std::string(type, 4);
    open_.push_back(position);
    return position;
}

// Closes the innermost open list, so calls must pair with begin() in reverse order, and one must
// be open. The size leaves out the 8-byte header but counts the type: a list at 0 holding one
// chunk of 3 data bytes is 12 + 8 + 3 + 1 = 24 bytes long and stores 16.
void RiffBytes::end() {
    size_t position = open_.back();
    open_.pop_back();
    put32(position + 4, uint32_t(bytes_.size() - position - 8));
}

// The size field holds the unpadded length even when a pad byte follows.
size_t RiffBytes::chunk(const char* code, const std::string& data, bool pad) {
    size_t position = bytes_.size();
    bytes_ += std::string(code, 4) + le32(uint32_t(data.size())) + data;
    if (pad && data.size() % 2)
        bytes_ += '\0';
    return position;
}

// Overwrites bytes in place, so the four bytes must already exist for the total length to stay the
// same.
void RiffBytes::put32(size_t position, uint32_t v) {
    bytes_.replace(position, 4, le32(v));
}
void RiffBytes::put64(size_t position, uint64_t v) {
    bytes_.replace(position, 8, le64(v));
}

// Ten 32-bit fields and 16 zero bytes make 56. Flags land at byte 12 and total frames at byte 16,
// where headerList() overwrites them.
std::string avihData(uint32_t flags, uint32_t totalFrames, uint32_t streams) {
    return le32(40000) + le32(0) + le32(0) + le32(flags) + le32(totalFrames) + le32(0) +
           le32(streams) + le32(0) + le32(320) + le32(240) + std::string(16, '\0');
}

// The fixed part is 2 + 1 + 1 + 4 + 4 + 12 = 24 bytes. Unused slots stay zero but still take
// space, so the size depends on `slots` alone.
std::string superIndexData(uint32_t inUse, uint32_t slots, const char* chunkId) {
    return le16(4) + std::string(1, '\0') + std::string(1, '\0') + le32(inUse) +
           std::string(chunkId, 4) + std::string(12, '\0') + std::string(16 * size_t(slots), '\0');
}

// A 24-byte fixed part and 8 bytes per entry, so the length is always even and the chunk never
// needs a pad byte.
std::string standardIndexData(const char* chunkId, uint64_t baseOffset,
                              const std::vector<StandardIndexEntry>& entries) {
    std::string data = le16(2) + std::string(1, '\0') + std::string(1, '\1') +
                       le32(uint32_t(entries.size())) + std::string(chunkId, 4) + le64(baseOffset) +
                       le32(0);
    for (const auto& e : entries)
        data += le32(e.offset) + le32(e.size);
    return data;
}

namespace {

// Appends each chunk before its children, so `out` is in file order. Only the current level stops
// at a chunk that doesn't fit; the caller's level carries on after the parent.
void walkLevel(const std::string& path, std::ifstream& in, uint64_t position, uint64_t end,
               int depth, std::vector<ChunkInfo>& out) {
    while (position + 8 <= end) {
        char header[12] = {};
        // An earlier short read leaves the fail bit set, which would make the seek fail.
        in.clear();
        in.seekg(std::streamoff(position));
        in.read(header, 8);
        if (in.gcount() < 8)
            return;
        ChunkInfo info{
            depth, position, std::string(header, 4), readLe32(std::string(header, 8), 4), {}};
        // Computed in 64 bits, so a size near 4 GiB cannot wrap around and pass the check.
        const uint64_t next = position + 8 + info.size;
        if (next > end)
            return;
        // A list too small for its type code is recorded as a plain chunk, with an empty listType.
        if ((info.code == "RIFF" || info.code == "LIST") && info.size >= 4) {
            in.read(header + 8, 4);
            info.listType = std::string(header + 8, 4);
            out.push_back(info);
            walkLevel(path, in, position + 12, next, depth + 1, out);
        } else {
            out.push_back(info);
        }
        // The size field excludes the pad byte, so an odd chunk's successor starts one byte later.
        position = next + (info.size & 1);
    }
}

std::string readAt(std::ifstream& in, uint64_t position, size_t count) {
    std::string bytes(count, '\0');
    in.clear();
    in.seekg(std::streamoff(position));
    in.read(bytes.data(), std::streamsize(count));
    if (size_t(in.gcount()) != count)
        throw std::runtime_error("short read");
    return bytes;
}

}  // namespace

// Opening at the end lets tellg() give the file size, which bounds the top level.
std::vector<ChunkInfo> walkAvi(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<ChunkInfo> out;
    if (!in)
        return out;
    uint64_t size = uint64_t(in.tellg());
    walkLevel(path, in, 0, size, 0, out);
    return out;
}

size_t countTopLevel(const std::vector<ChunkInfo>& chunks, const std::string& code) {
    size_t n = 0;
    for (const auto& c : chunks)
        n += c.depth == 0 && c.code == code;
    return n;
}

// Returns the first match in file order, at any depth. The pointer refers into `chunks` and is
// valid only while that vector lives unchanged.
const ChunkInfo* findChunk(const std::vector<ChunkInfo>& chunks, const std::string& code) {
    for (const auto& c : chunks)
        if (c.code == code)
            return &c;
    return nullptr;
}

AviContents readAviContents(const std::string& path) {
    auto chunks = walkAvi(path);
    std::ifstream in(path, std::ios::binary);
    AviContents contents;
    // Depth of the movi list being read, or -1 outside one. With movi at depth 1, chunks at depth
    // 2 are media, and the next chunk at depth 1 or less ends it.
    int moviDepth = -1;
    std::vector<uint32_t> keyFlags;
    for (const auto& c : chunks) {
        if (moviDepth >= 0 && c.depth <= moviDepth)
            moviDepth = -1;
        if (c.code == "avih")
            contents.avih = readAt(in, c.position + 8, 56);
        if (c.code == "strh") {
            AviStreamHeaders s;
            s.strh = readAt(in, c.position + 8, c.size);
            s.video = s.strh.compare(0, 4, "vids") == 0;
            char id[5];
            // A provisional id from stream number and kind; the code of an actual media chunk
            // replaces it below.
            std::snprintf(id, sizeof id, "%02u%s", unsigned(contents.streams.size()),
                          s.video ? "dc" : "wb");
            s.chunkId = id;
            contents.streams.push_back(s);
        }
        if (c.code == "strf")
            contents.streams.back().strf = readAt(in, c.position + 8, c.size);
        if (c.code == "LIST" && c.listType == "movi") {
            moviDepth = c.depth;
            continue;
        }
        if (c.code == "idx1") {
            std::string index = readAt(in, c.position + 8, c.size);
            // Entries are 16 bytes with the flags at byte 4; an incomplete last entry is ignored.
            for (size_t i = 0; i + 16 <= index.size(); i += 16)
                keyFlags.push_back(readLe32(index, i + 4));
        }
        if (moviDepth >= 0 && c.depth == moviDepth + 1 && c.code.compare(0, 2, "ix") != 0 &&
            c.code != "LIST" && c.code != "JUNK") {
            AviMediaChunk m;
            // The first two characters are the stream number, so "01wb" belongs to stream 1.
            // std::stoul throws if they don't start with a number.
            m.stream = uint32_t(std::stoul(c.code.substr(0, 2)));
            m.size = c.size;
            m.data = readAt(in, c.position + 8, c.size);
            if (m.stream >= contents.streams.size())
                throw std::runtime_error("stray chunk");
            contents.streams[m.stream].chunkId = c.code;
            contents.chunks.push_back(std::move(m));
        }
    }
    if (contents.avih.size() != 56 || contents.streams.empty() || contents.chunks.empty())
        throw std::runtime_error("not a readable AVI file: " + path);
    // Flags are matched by order, the nth index entry to the nth media chunk. Chunks beyond the
    // index keep the default of key frame. This waits until the end because idx1 normally follows
    // movi.
    for (size_t i = 0; i < contents.chunks.size() && i < keyFlags.size(); ++i)
        contents.chunks[i].keyFrame = (keyFlags[i] & 0x10) != 0;
    return contents;
}

namespace {

// Writes at explicit positions, so headers can be filled in after the data, and ranges skipped
// over become holes that read as zeros.
class FileWriter {
  public:
    explicit FileWriter(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0)
            throw std::runtime_error("cannot create " + path);
    }
    ~FileWriter() { ::close(fd_); }
    void write(uint64_t position, const std::string& bytes) {
        if (::pwrite(fd_, bytes.data(), bytes.size(), off_t(position)) != ssize_t(bytes.size()))
            throw std::runtime_error("write failed");
    }
    void setLength(uint64_t length) {
        if (::ftruncate(fd_, off_t(length)) != 0)
            throw std::runtime_error("truncate failed");
    }

  private:
    int fd_;
};

struct SuperEntry {
    uint64_t position;
    uint32_t size;
    uint32_t duration;
};

// The result's length depends on the streams and `slots`, not on the frame counts or on how many
// super entries are filled, provided no stream has more than `slots`. writeOpenDml relies on this
// to reserve the space first.
std::string headerList(const AviContents& c, uint32_t firstFrames, uint32_t totalFrames,
                       const std::vector<std::vector<SuperEntry>>& super, uint32_t slots) {
    RiffBytes b;
    b.begin("LIST", "hdrl");
    std::string avih = c.avih;
    avih.replace(12, 4, le32(0x900));  // interleaved, trust chunk types; no idx1 yet
    avih.replace(16, 4, le32(firstFrames));
    b.chunk("avih", avih);
    for (size_t s = 0; s < c.streams.size(); ++s) {
        b.begin("LIST", "strl");
        b.chunk("strh", c.streams[s].strh);
        b.chunk("strf", c.streams[s].strf);
        std::string indx =
            superIndexData(uint32_t(super[s].size()), slots, c.streams[s].chunkId.c_str());
        for (size_t i = 0; i < super[s].size(); ++i) {
            indx.replace(
                24 + 16 * i, 16,
                le64(super[s][i].position) + le32(super[s][i].size) + le32(super[s][i].duration));
        }
        b.chunk("indx", indx);
        b.end();
    }
    b.begin("LIST", "odml");
    b.chunk("dmlh", le32(totalFrames) + std::string(244, '\0'));
    b.end();
    b.end();
    return b.bytes();
}

}  // namespace

size_t writeOpenDml(const std::string& path, const AviContents& contents,
                    const OpenDmlLayout& layout) {
    const size_t streamCount = contents.streams.size();
    std::vector<std::vector<SuperEntry>> super(streamCount);
    // A trial build with empty super indexes, used only for its length.
    const uint64_t hdrlSize = headerList(contents, 0, 0, super, layout.superIndexSlots).size();
    FileWriter out(path);

    struct Indexed {
        uint64_t position;
        uint32_t size;
        bool key;
    };
    std::vector<std::vector<Indexed>> indexed(streamCount);
    uint64_t riffPosition = 0, moviPosition = 12 + hdrlSize, position = moviPosition + 12;
    size_t riffs = 1;
    uint32_t firstRiffFrames = 0, totalFrames = 0;

    // Ends the current form: appends one standard index per stream that has chunks, then writes
    // the list and RIFF headers, whose sizes are only now known.
    auto closeRiff = [&]() {
        for (size_t s = 0; s < streamCount; ++s) {
            if (indexed[s].empty())
                continue;
            // Offsets count from the "movi" type code. The form's first chunk header is at
            // moviPosition + 12, so its data gets offset 12 + 8 - 8 = 12.
            const uint64_t base = moviPosition + 8;
            std::vector<StandardIndexEntry> entries;
            for (const auto& e : indexed[s]) {
                entries.push_back(
                    {uint32_t(e.position + 8 - base), e.size | (e.key ? 0u : 0x80000000u)});
            }
            std::string data =
                standardIndexData(contents.streams[s].chunkId.c_str(), base, entries);
            char code[5];
            std::snprintf(code, sizeof code, "ix%02u", unsigned(s));
            out.write(position, std::string(code, 4) + le32(uint32_t(data.size())) + data);
            super[s].push_back({position, uint32_t(8 + data.size()), uint32_t(entries.size())});
            // An extra entry would make the header list longer than its reserved space and
            // overwrite the first movi list.
            if (super[s].size() > layout.superIndexSlots)
                throw std::runtime_error("more RIFF forms than super index slots");
            position += 8 + data.size();
            indexed[s].clear();
        }
        out.write(moviPosition, "LIST" + le32(uint32_t(position - moviPosition - 8)) + "movi");
        out.write(riffPosition, "RIFF" + le32(uint32_t(position - riffPosition - 8)) +
                                    (riffs == 1 ? "AVI " : "AVIX"));
    };

    bool riffHasData = false;
    for (const AviMediaChunk& chunk : contents.chunks) {
        // The limit counts from the movi list header and includes chunk headers, but not the
        // closing indexes. With a limit of 100, a first 50-byte chunk reaches 70, and a second
        // would need 128, so it opens a new form. A chunk above the limit still gets a form to
        // itself.
        if (riffHasData && position - moviPosition + 8 + chunk.size > layout.riffDataLimit) {
            closeRiff();
            ++riffs;
            riffPosition = position;
            // Later forms carry no header list, so movi directly follows the 12-byte RIFF header.
            moviPosition = position + 12;
            position = moviPosition + 12;
            riffHasData = false;
        }
        const AviStreamHeaders& stream = contents.streams.at(chunk.stream);
        out.write(position, stream.chunkId + le32(chunk.size));
        if (!layout.sparse) {
            std::string data = chunk.data;
            if (chunk.size % 2)
                data += '\0';
            out.write(position + 8, data);
        }
        indexed[chunk.stream].push_back({position, chunk.size, chunk.keyFrame});
        if (stream.video) {
            ++totalFrames;
            if (riffs == 1)
                ++firstRiffFrames;
        }
        // Advances by the declared size whether or not data was written, so sparse and full files
        // have identical offsets.
        position += 8 + chunk.size + (chunk.size & 1);
        riffHasData = true;
    }
    closeRiff();
    // Written last, since the super indexes are complete only after the final closeRiff(). The
    // main header gets the first form's video frames, "dmlh" those of all forms.
    out.write(12,
              headerList(contents, firstRiffFrames, totalFrames, super, layout.superIndexSlots));
    out.setLength(position);
    return riffs;
}

}  // namespace tessaly::test
