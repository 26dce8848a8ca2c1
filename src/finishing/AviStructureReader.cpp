/*
 * Gathers the chunk layout of an AVI file and turns its OpenDML indexes into one entry list sorted
 * by offset. Scan sets up the state of one run and starts walk at the top level, which calls
 * itself for AVI forms and for lists other than "movi". An "indx" chunk met on the way leads
 * through readSuperIndex to readStandardIndex; both jump to file positions named by the indexes,
 * so chunk entries come from there and not from stepping through "movi" data. Results go to the
 * structure behind out_, which is set only while Scan runs. A failure inside an index ends the
 * whole scan.
 */
#include "finishing/AviStructureReader.h"

#include <algorithm>
#include <new>

#include "finishing/RandomAccessFile.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

constexpr uint64_t k4GiB = uint64_t(1) << 32;
// Real AVI files nest lists three or four deep; a deeper structure is damaged or hostile, and
// following it would only exhaust the stack.
constexpr int kMaxDepth = 32;
// An entry takes 8 bytes, so one read fetches at most 65536 bytes; readStandardIndex keeps that
// block on the stack.
constexpr size_t kEntriesPerRead = 8192;

constexpr uint32_t kRiff = fourCc("RIFF");
constexpr uint32_t kList = fourCc("LIST");
constexpr uint32_t kAvi = fourCc("AVI ");
constexpr uint32_t kAvix = fourCc("AVIX");
constexpr uint32_t kMovi = fourCc("movi");
constexpr uint32_t kDmlh = fourCc("dmlh");
constexpr uint32_t kIndx = fourCc("indx");
constexpr uint32_t kAvih = fourCc("avih");
constexpr uint32_t kIdx1 = fourCc("idx1");
constexpr uint32_t kMoviStartId = fourCc("7Fxx");

// Only the first two characters count because the other two vary by stream, as in "ix00" and
// "ix01".
bool isStandardIndexCode(const uint8_t* code) {
    return code[0] == 'i' && code[1] == 'x';
}

// Takes the low byte first, the order the code has on disk: 0x20495641 gives "AVI ". Unprintable
// bytes become '?' to keep messages readable.
std::string codeText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = char(code >> (8 * i));
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

}  // namespace

// padBytes_ is not reset here, so setPadBytes must come before Scan and holds for later scans too.
// After a failure `out` keeps what was gathered so far, unsorted.
HRESULT AviStructureReader::Scan(RandomAccessFile& file, AviStructure& out) {
    out = AviStructure{};
    file_ = &file;
    out_ = &out;
    moviSeen_ = false;
    reason_.clear();
    standardIndexesRead_.clear();
    HRESULT hr = walk(0, 0, true, 0);
    if (succeeded(hr)) {
        // Equal offsets keep the order in which they were found.
        std::stable_sort(
            out.entries.begin(), out.entries.end(),
            [](const AviIndexEntry& a, const AviIndexEntry& b) { return a.offset < b.offset; });
        // walk lets a top-level RIFF form claim more bytes than the file has, so the end can lie
        // past the file. This must run before out_ is cleared, since obstacle does nothing without
        // it.
        if (out.endPosition > file.size())
            obstacle("the last chunk runs past the end of the file");
    }
    file_ = nullptr;
    out_ = nullptr;
    return hr;
}

// Steps from header to header. `budget` is the number of bytes left in the enclosing list; the top
// level ignores it and stops at the end of the file or at an incomplete chunk other than RIFF. A
// nested call does not report where it stopped: the caller moves on by the stored size of its own
// chunk.
HRESULT AviStructureReader::walk(uint64_t position, uint64_t budget, bool topLevel, int depth) {
    if (depth > kMaxDepth)
        return malformed("lists nested too deeply");
    const uint64_t fileSize = file_->size();
    while (true) {
        if (!topLevel && budget < 8)
            return S_OK;  // the few bytes left cannot hold a chunk

        uint8_t header[8];
        HRESULT hr = S_OK;
        ptrdiff_t got = file_->readAt(position, header, sizeof header, hr);
        if (got < 0)
            return hr;
        if (got < 8) {
            if (topLevel)
                return S_OK;
            return malformed("short chunk header at " + std::to_string(position));
        }
        const uint32_t code = loadLe32(header);
        const uint64_t size = loadLe32(header + 4);
        // With 100 bytes left in the list, the header leaves 92, so a size of 93 is refused. This
        // check also keeps the unsigned subtraction of `size` further down from wrapping.
        if (!topLevel) {
            budget -= 8;
            if (size > budget) {
                return malformed("chunk '" + codeText(code) + "' at " + std::to_string(position) +
                                 " is larger than the list that holds it");
            }
        } else if (code != kRiff && position + 8 + size > fileSize) {
            // Trailing bytes that do not form a complete chunk are not part of the structure.
            return S_OK;
        }
        const uint64_t data = position + 8;

        switch (code) {
            case kRiff: {
                // The cap is five, one more than the four forms a legacy rewrite accepts, so too
                // many can still be told from just enough while the list stays small.
                if (out_->riffPositions.size() < AviStructure::kMaxRiffs)
                    out_->riffPositions.push_back(position);
                uint32_t type = 0;
                hr = readFirstWord(data, size, "RIFF form type", type);
                if (hr != S_OK)
                    return hr;
                if (type == kAvi || type == kAvix) {
                    // The type word belongs to the chunk's size, hence +4 and -4. readFirstWord
                    // has already refused sizes below 4, so the subtraction cannot wrap.
                    hr = walk(data + 4, size - 4, false, depth + 1);
                    if (hr != S_OK)
                        return hr;
                }
                break;
            }
            case kList: {
                uint32_t type = 0;
                hr = readFirstWord(data, size, "LIST type", type);
                if (hr != S_OK)
                    return hr;
                if (type == kMovi) {
                    if (!moviSeen_) {
                        moviSeen_ = true;
                        // The extra entry points just behind the "movi" type word: a list header
                        // at 2000 has its data at 2008 and gives offset 2012. From 4 GiB on it is
                        // left out, because the entry's offset field has 32 bits.
                        if (data + 4 < k4GiB) {
                            hr = addEntry(kMoviStartId, 0, data + 4, 0);
                            if (hr != S_OK)
                                return hr;
                        }
                    }
                    if (out_->moviPositions.size() < AviStructure::kMaxMovis)
                        out_->moviPositions.push_back(position);
                } else {
                    hr = walk(data + 4, size - 4, false, depth + 1);
                    if (hr != S_OK)
                        return hr;
                }
                break;
            }
            case kDmlh: {
                out_->dmlhPosition = position;
                hr = readFirstWord(data, size, "dmlh total frames", out_->totalFrames);
                if (hr != S_OK)
                    return hr;
                break;
            }
            case kIndx:
                if (out_->indxPositions.size() < AviStructure::kMaxIndx)
                    out_->indxPositions.push_back(position);
                hr = readSuperIndex(data, size);
                if (hr != S_OK)
                    return hr;
                break;
            case kAvih:
                out_->avihPosition = position;
                out_->avihSize = uint32_t(size);
                break;
            case kIdx1:
                // The first "idx1" is kept, whereas a later "avih" or "dmlh" replaces an earlier
                // one.
                if (out_->idx1Position == AviStructure::kNone) {
                    out_->idx1Position = position;
                    out_->idx1Size = uint32_t(size);
                }
                break;
            default:
                break;
        }

        position = data + size;
        bool padded = (size & 1) != 0;
        // A chunk of 5 bytes with data at 108 ends at 113. If byte 113 is zero the next header is
        // at 114; otherwise that byte already starts the next chunk. When the byte cannot be read,
        // no pad is assumed.
        if (padded && padBytes_ == PadBytes::SkipWhenZero) {
            uint8_t pad = 0xFF;
            HRESULT padHr = S_OK;
            padded = file_->readAt(position, &pad, 1, padHr) == 1 && pad == 0;
        }
        if (topLevel) {
            // The last pad byte may be missing: a chunk ending at 1013 in a file of 1013 bytes
            // leaves the end at 1013. Counting the pad would give 1014 and make Scan record an
            // obstacle.
            if (padded && position < fileSize)
                ++position;
            out_->endPosition = position;
        } else {
            budget -= size;
            // A list may end right after an odd chunk; without the test the unsigned budget would
            // wrap and the walk would leave the list.
            if (padded && budget >= 1) {
                ++position;
                --budget;
            }
        }
    }
}

HRESULT AviStructureReader::readSuperIndex(uint64_t dataPosition, uint64_t size) {
    uint8_t header[kIndexHeaderSize];
    HRESULT hr = readIndexHeader(dataPosition, size, IndexKind::OfIndexes, header);
    if (hr != S_OK)
        return hr;
    const uint32_t inUse = loadLe32(header + 4);
    size -= kIndexHeaderSize;
    uint64_t position = dataPosition + kIndexHeaderSize;
    // Shared by all standard indexes of this super index, so an entry with offset zero can refer
    // back to a chunk from the index before.
    uint64_t previousChunk = 0;
    for (uint32_t i = 0; i < inUse; ++i) {
        uint8_t entry[16];
        // The stored count is checked entry by entry: a chunk of 56 bytes holds the 24-byte header
        // and two entries, so a count of 3 fails at the third.
        if (size < 16)
            return malformed("indx entries run past the chunk");
        hr = readExact(position, entry, sizeof entry, "indx entry");
        if (hr != S_OK)
            return hr;
        const uint64_t target = loadLe64(entry);
        position += 16;
        size -= 16;
        // A repeat does not fail the scan; it is skipped and left to the caller as an obstacle.
        if (standardIndexesRead_.count(target) != 0) {
            obstacle("a super index names the standard index at " + std::to_string(target) +
                     " more than once");
            continue;
        }
        uint8_t chunk[8];
        hr = readExact(target, chunk, sizeof chunk, "standard index header");
        if (hr != S_OK)
            return hr;
        // A target with another code is passed over without an error and is not remembered as
        // read.
        if (isStandardIndexCode(chunk)) {
            try {
                standardIndexesRead_.insert(target);
            } catch (const std::bad_alloc&) {
                reason_ = "out of memory for the index";
                return E_OUTOFMEMORY;
            }
            hr = readStandardIndex(target + 8, loadLe32(chunk + 4), previousChunk);
            if (hr != S_OK)
                return hr;
        }
    }
    return S_OK;
}

HRESULT AviStructureReader::readStandardIndex(uint64_t dataPosition, uint64_t size,
                                              uint64_t& previousChunk) {
    uint8_t header[kIndexHeaderSize];
    HRESULT hr = readIndexHeader(dataPosition, size, IndexKind::OfChunks, header);
    if (hr != S_OK)
        return hr;
    const uint32_t inUse = loadLe32(header + 4);
    const uint64_t baseOffset = loadLe64(header + 12);
    size -= kIndexHeaderSize;
    // Widened before multiplying, because a count of 0x20000000 times 8 would wrap to 0 in 32 bits
    // and pass.
    if (uint64_t(inUse) * 8 > size)
        return malformed("standard index entries run past the chunk");

    uint8_t block[kEntriesPerRead * 8];
    uint64_t position = dataPosition + kIndexHeaderSize;
    for (uint32_t done = 0; done < inUse;) {
        const size_t count = std::min<size_t>(kEntriesPerRead, inUse - done);
        hr = readExact(position, block, count * 8, "standard index entries");
        if (hr != S_OK)
            return hr;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t offset = loadLe32(block + 8 * i);
            const uint32_t length = loadLe32(block + 8 * i + 4);
            // Stored offsets point at chunk data, so 8 is taken off to reach the header: base 1000
            // and offset 508 give 1500. If base plus offset is below 8 the result wraps to a huge
            // value, which the 4 GiB test drops.
            const uint64_t chunkPosition = offset != 0 ? baseOffset + offset - 8 : previousChunk;
            if (chunkPosition >= k4GiB)
                continue;
            uint8_t chunk[8];
            hr = readExact(chunkPosition, chunk, sizeof chunk, "indexed chunk header");
            if (hr != S_OK)
                return hr;
            // The top bit of the length marks a chunk that is not a key frame: 0x80000400 gives
            // flags 0 and length 1024.
            const uint32_t flags = (length & 0x80000000u) ? 0 : 0x10;
            hr = addEntry(loadLe32(chunk), flags, chunkPosition, length & 0x7FFFFFFFu);
            if (hr != S_OK)
                return hr;
            previousChunk = chunkPosition;
        }
        done += uint32_t(count);
        position += count * 8;
    }
    return S_OK;
}

HRESULT AviStructureReader::addEntry(uint32_t chunkId, uint32_t flags, uint64_t offset,
                                     uint32_t length) {
    // Counted before the storage limit applies, so entryCount above entries.size() shows that
    // entries were dropped. Callers must pass offsets below 4 GiB, since the cast keeps 32 bits.
    ++out_->entryCount;
    if (out_->entries.size() >= maxStoredEntries_)
        return S_OK;
    try {
        out_->entries.push_back({chunkId, flags, uint32_t(offset), length});
    } catch (const std::bad_alloc&) {
        reason_ = "out of memory for the index";
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT AviStructureReader::readExact(uint64_t position, void* buffer, size_t count,
                                      const char* what) {
    HRESULT hr = file_->readExactAt(position, buffer, count);
    // S_FALSE means too few bytes. It must become a real failure here, because succeeded() would
    // accept it in Scan.
    if (hr == S_FALSE)
        return malformed(std::string("short read of ") + what + " at " + std::to_string(position));
    if (failed(hr))
        reason_ = std::string("cannot read ") + what;
    return hr;
}

HRESULT AviStructureReader::readIndexHeader(uint64_t dataPosition, uint64_t size, IndexKind kind,
                                            uint8_t (&header)[kIndexHeaderSize]) {
    // An index of indexes has 4 longs per entry and type 0, an index of chunks 2 and type 1;
    // both have subtype 0.
    const bool ofIndexes = kind == IndexKind::OfIndexes;
    const char* name = ofIndexes ? "super index" : "standard index";
    if (size < kIndexHeaderSize)
        return malformed(std::string(name) + " too short");
    HRESULT hr = readExact(dataPosition, header, kIndexHeaderSize, name);
    if (hr != S_OK)
        return hr;
    if (loadLe16(header) != (ofIndexes ? 4 : 2) || header[2] != 0 ||
        header[3] != (ofIndexes ? 0 : 1))
        return malformed(std::string(name) + " at " + std::to_string(dataPosition - 8) +
                         " has an unexpected kind");
    return S_OK;
}

HRESULT AviStructureReader::readFirstWord(uint64_t data, uint64_t size, const char* what,
                                          uint32_t& value) {
    if (size < 4)
        return malformed(std::string("no room for the ") + what);
    uint8_t word[4];
    HRESULT hr = readExact(data, word, 4, what);
    if (hr == S_OK)
        value = loadLe32(word);
    return hr;
}

void AviStructureReader::obstacle(std::string reason) {
    if (out_ && out_->legacyObstacle.empty())
        out_->legacyObstacle = std::move(reason);
}

// Returns the one format error so that callers can record the reason and leave in a single
// statement.
HRESULT AviStructureReader::malformed(std::string reason) {
    reason_ = std::move(reason);
    return VFW_E_INVALID_FILE_FORMAT;
}

}  // namespace tessaly
