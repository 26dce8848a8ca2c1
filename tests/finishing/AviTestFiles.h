// Test-side AVI files: an in-memory RIFF byte builder for hand-made structures, an independent
// chunk walker to check results, and an OpenDML writer that lays files out the way a DirectShow
// style multiplexer does (per-stream super indexes, standard indexes at the end of each RIFF
// form's movi list, "dmlh", no idx1), optionally sparse so that gigabyte files cost only their
// headers. None of this shares code with the finishing library it checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::test {

std::string le16(uint16_t v);
std::string le32(uint32_t v);
std::string le64(uint64_t v);
uint32_t readLe32(const std::string& bytes, size_t position);
uint32_t code32(const char* fourCc);

// Builds RIFF structures in memory; sizes of open lists are filled in by end().
class RiffBytes {
  public:
    size_t begin(const char* code, const char* type);  // "RIFF"/"LIST"; returns header position
    void end();
    // A chunk with its data; an odd size gets a pad byte unless `pad` is false. Returns the header
    // position.
    size_t chunk(const char* code, const std::string& data, bool pad = true);
    void raw(const std::string& bytes) { bytes_ += bytes; }
    void put32(size_t position, uint32_t v);
    void put64(size_t position, uint64_t v);
    size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::vector<size_t> open_;
};

// The 56-byte main header with the given flags and total frames.
std::string avihData(uint32_t flags, uint32_t totalFrames, uint32_t streams = 1);
// An "indx" super index header for `slots` entries, `inUse` of them filled by put64/put32 later
// (entry i starts at data offset 24 + 16 * i).
std::string superIndexData(uint32_t inUse, uint32_t slots, const char* chunkId);
struct StandardIndexEntry {
    uint32_t offset;  // relative to the base offset, pointing at the chunk's data (header + 8)
    uint32_t size;    // bit 31 set: not a key frame
};
std::string standardIndexData(const char* chunkId, uint64_t baseOffset,
                              const std::vector<StandardIndexEntry>& entries);

// One chunk as the independent walker sees it.
struct ChunkInfo {
    int depth;
    uint64_t position;  // header position
    std::string code;
    uint32_t size;
    std::string listType;  // for RIFF and LIST
};
// Walks a whole file (pad bytes honoured, movi contents included). Stops at the first chunk that
// does not fit in its parent.
std::vector<ChunkInfo> walkAvi(const std::string& path);
size_t countTopLevel(const std::vector<ChunkInfo>& chunks, const std::string& code);
const ChunkInfo* findChunk(const std::vector<ChunkInfo>& chunks, const std::string& code);

// Streams and media chunks of an AVI file, for rewriting them in another layout.
struct AviStreamHeaders {
    std::string strh;     // 56 bytes
    std::string strf;     // format block
    std::string chunkId;  // "00dc", "01wb", ...
    bool video = false;
};
struct AviMediaChunk {
    uint32_t stream = 0;
    uint32_t size = 0;
    bool keyFrame = true;
    std::string data;  // empty in sparse files
};
struct AviContents {
    std::string avih;  // 56 bytes
    std::vector<AviStreamHeaders> streams;
    std::vector<AviMediaChunk> chunks;
};
// Reads the streams and, in file order, the media chunks of an AVI 1.0 file's movi list (key
// frames from its idx1). Throws on a file it cannot read.
AviContents readAviContents(const std::string& path);

struct OpenDmlLayout {
    uint64_t riffDataLimit = uint64_t(1) << 30;  // a new RIFF form starts beyond this much data
    bool sparse = false;                         // chunk data are holes, only headers are written
    uint32_t superIndexSlots = 32;
};
// Writes `contents` as an OpenDML file. Returns the number of RIFF forms; throws on I/O errors.
size_t writeOpenDml(const std::string& path, const AviContents& contents,
                    const OpenDmlLayout& layout);

}  // namespace tessaly::test
