// AviStructureReader: walks the chunk structure of an AVI file (AVI 1.0 or OpenDML) and gathers
// what legacy finishing needs: where the RIFF forms, "movi" lists, super indexes ("indx"), the
// main header ("avih") and the OpenDML header ("dmlh") sit, the OpenDML total frame count, the
// end of the last complete top-level chunk, and an AVI 1.0 "idx1" entry for every chunk the
// standard indexes ("ix##") list below 4 GiB.
//
// Only headers and indexes are read; media data is never read. The reader never writes. The work
// is bounded by the file's size: every standard index is read once, whatever the super indexes
// say, and each of its entries costs one header read.
//
// Chunk sizes are taken as stored, and a chunk of odd size is followed by the pad byte that RIFF
// requires (skipped when present).
//
// Threads: one user at a time. The file stays owned by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

class RandomAccessFile;

// One "idx1" record as stored on disk: four little-endian 32-bit fields.
struct AviIndexEntry {
    uint32_t chunkId = 0;  // four-character code as its little-endian 32-bit value
    uint32_t flags = 0;    // 0x10 key frame
    uint32_t offset = 0;   // absolute position of the chunk's 8-byte header, low 32 bits
    uint32_t length = 0;   // the chunk's data size
};

inline constexpr uint32_t fourCc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

struct AviStructure {
    static constexpr uint64_t kNone = ~uint64_t(0);
    static constexpr size_t kMaxRiffs = 5;
    static constexpr size_t kMaxMovis = 5;
    static constexpr size_t kMaxIndx = 17;

    std::vector<uint64_t> riffPositions;  // "RIFF" headers in file order, at most kMaxRiffs
    std::vector<uint64_t> moviPositions;  // "LIST" headers of "movi" lists, at most kMaxMovis
    std::vector<uint64_t> indxPositions;  // "indx" headers, at most kMaxIndx
    uint64_t avihPosition = kNone;
    uint32_t avihSize = 0;  // data size of that "avih" chunk
    uint64_t dmlhPosition = kNone;
    uint32_t totalFrames = 0;       // first value of the "dmlh" data
    uint64_t endPosition = 0;       // just after the last complete top-level chunk
    uint64_t idx1Position = kNone;  // the first "idx1" chunk met (an AVI 1.0 index)
    uint32_t idx1Size = 0;

    // Why the structure must not be rewritten into a legacy file although it could be read
    // (empty when nothing speaks against it): a super index that names one standard index more
    // than once (read once only, so its entries are not all in the list), or a last chunk that
    // runs past the end of the file (an index appended there would leave a hole).
    std::string legacyObstacle;

    // Index entries ascending by offset (entries with equal offsets in the order found). Entries
    // beyond the reader's storage limit are counted in entryCount but not kept.
    std::vector<AviIndexEntry> entries;
    uint64_t entryCount = 0;
};

class AviStructureReader {
  public:
    // `maxStoredEntries` bounds the memory spent on index entries: once more entries have been
    // counted than can ever fit into an index the caller would write, further ones are only
    // counted.
    explicit AviStructureReader(uint64_t maxStoredEntries = ~uint64_t(0))
        : maxStoredEntries_(maxStoredEntries) {}

    // What follows a chunk of odd size: a pad byte that is skipped (the default), or, with
    // SkipWhenZero, skipped only when it is zero, as a pad byte is written. A legacy rewrite
    // appends its index right behind the data, pad or not, so its result is read back that way.
    enum class PadBytes { Skip, SkipWhenZero };
    void setPadBytes(PadBytes pad) { padBytes_ = pad; }

    // Scans the whole file into `out` (reset first). Returns S_OK; VFW_E_INVALID_FILE_FORMAT for
    // a short read inside a chunk, an impossible size or a malformed index header;
    // E_OUTOFMEMORY; or the file layer's failure. failureReason() then says what was wrong.
    HRESULT Scan(RandomAccessFile& file, AviStructure& out);

    const std::string& failureReason() const { return reason_; }

  private:
    HRESULT walk(uint64_t position, uint64_t budget, bool topLevel, int depth);
    HRESULT readSuperIndex(uint64_t dataPosition, uint64_t size);
    HRESULT readStandardIndex(uint64_t dataPosition, uint64_t size, uint64_t& previousChunk);
    HRESULT addEntry(uint32_t chunkId, uint32_t flags, uint64_t offset, uint32_t length);
    HRESULT readExact(uint64_t position, void* buffer, size_t count, const char* what);
    static constexpr size_t kIndexHeaderSize = 24;
    enum class IndexKind { OfIndexes, OfChunks };
    // Reads the header that super and standard indexes share and checks that it is of `kind`.
    HRESULT readIndexHeader(uint64_t dataPosition, uint64_t size, IndexKind kind,
                            uint8_t (&header)[kIndexHeaderSize]);
    // The first 32-bit word of a chunk's data (a list type, a frame count).
    HRESULT readFirstWord(uint64_t data, uint64_t size, const char* what, uint32_t& value);
    HRESULT malformed(std::string reason);
    // Records the first reason against a legacy rewrite.
    void obstacle(std::string reason);

    uint64_t maxStoredEntries_;
    PadBytes padBytes_ = PadBytes::Skip;
    // The standard index chunks already read: a super index that names one twice would
    // otherwise multiply the work (and the index written) by the number of its entries.
    std::unordered_set<uint64_t> standardIndexesRead_;
    RandomAccessFile* file_ = nullptr;
    AviStructure* out_ = nullptr;
    bool moviSeen_ = false;
    std::string reason_;
};

}  // namespace tessaly
