#include "finishing/AviFinisher.h"

#include <new>
#include <vector>

#include "finishing/AviStructureReader.h"
#include "finishing/FileRewrite.h"
#include "finishing/RandomAccessFile.h"
#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

constexpr uint32_t kFlagHasIndex = 0x10;
constexpr uint32_t kFlagIsInterleaved = 0x100;
constexpr uint32_t kFlagTrustChunkType = 0x800;
// Inside "avih": the flags word follows microseconds per frame, maximum bytes per second and
// the padding granularity; the total frame count follows the flags.
constexpr uint64_t kAvihFlagsOffset = 8 + 12;
constexpr uint64_t kAvihTotalFramesOffset = 8 + 16;
constexpr size_t kMaxIndx = 16;
constexpr size_t kMaxRiffs = 4;

// Every form's "movi" list must lie inside that form, or the "JUNK" chunks that bridge the forms
// would cover the wrong bytes.
bool formsHoldTheirMoviLists(const AviStructure& s) {
    const auto& riffs = s.riffPositions;
    const auto& movis = s.moviPositions;
    if (riffs.empty() || riffs.size() != movis.size())
        return false;
    for (size_t j = 0; j < riffs.size(); ++j) {
        if (movis[j] <= riffs[j])
            return false;
        if (j + 1 < riffs.size() && movis[j] >= riffs[j + 1])
            return false;
    }
    return movis.front() + 12 <= s.endPosition;
}

AviFinishMethod chooseMethod(const AviStructure& s, uint64_t sizeLimit, uint64_t fileSize) {
    if (!s.legacyObstacle.empty())
        return AviFinishMethod::HeaderOnly;
    if (s.endPosition > fileSize)
        return AviFinishMethod::HeaderOnly;
    const size_t indx = s.indxPositions.size();
    if (indx < 1 || indx > kMaxIndx)
        return AviFinishMethod::HeaderOnly;
    if (s.riffPositions.size() > kMaxRiffs)
        return AviFinishMethod::HeaderOnly;
    if (s.riffPositions.size() != s.moviPositions.size())
        return AviFinishMethod::HeaderOnly;
    if (s.entryCount > sizeLimit / 16)
        return AviFinishMethod::HeaderOnly;
    if (s.entryCount * 16 + s.endPosition + 8 > sizeLimit)
        return AviFinishMethod::HeaderOnly;
    if (!formsHoldTheirMoviLists(s))
        return AviFinishMethod::HeaderOnly;
    return AviFinishMethod::Legacy;
}

// Whether a legacy rewrite produced what it promises, as our own reader sees the file now: one
// RIFF form, one "movi" list where it was, no super index left, and the "idx1" with every entry
// right behind the old end.
bool readsBackAsLegacy(RandomAccessFile& file, const AviStructure& before, std::string& why) {
    AviStructure after;
    AviStructureReader reader;
    reader.setPadBytes(AviStructureReader::PadBytes::SkipWhenZero);
    HRESULT hr = reader.Scan(file, after);
    if (hr != S_OK) {
        why = "the result does not read back: " + reader.failureReason();
        return false;
    }
    const uint64_t indexBytes = 8 + before.entryCount * 16;
    if (after.riffPositions.size() != 1 || after.moviPositions.size() != 1 ||
        after.moviPositions[0] != before.moviPositions[0] || !after.indxPositions.empty()) {
        why = "the result does not read back as one RIFF form with one movi list";
        return false;
    }
    // Bytes after the index that formed no chunk before stay after it, and are ignored.
    if (after.idx1Position != before.endPosition || after.idx1Size != before.entryCount * 16 ||
        after.endPosition < before.endPosition + indexBytes || after.endPosition > file.size()) {
        why = "the appended index does not read back";
        return false;
    }
    if (!after.legacyObstacle.empty()) {
        why = "the result reads back with a fault: " + after.legacyObstacle;
        return false;
    }
    return true;
}

}  // namespace

bool AviFinisher::fail(HRESULT hr, std::string reason) {
    status_ = failed(hr) ? hr : E_FAIL;
    reason_ = std::move(reason);
    return false;
}

bool AviFinisher::Finish(const std::string& path, int32_t sizeMode) {
    method_ = AviFinishMethod::None;
    status_ = S_OK;
    reason_.clear();

    RandomAccessFile file;
    HRESULT hr = file.open(path);
    if (failed(hr))
        return fail(hr, "cannot open the file");

    const uint64_t sizeLimit = aviLegacySizeLimit(sizeMode);
    AviStructure s;
    // More entries than fit into the largest legacy file are never written; they are only
    // counted.
    AviStructureReader reader(sizeLimit / 16 + 1);
    hr = reader.Scan(file, s);
    if (hr != S_OK)
        return fail(hr, "cannot read the AVI structure: " + reader.failureReason());

    method_ = chooseMethod(s, sizeLimit, file.size());
    // A header write needs the whole main header inside the file.
    if (s.avihPosition != AviStructure::kNone && s.avihPosition + 8 + 24 > file.size())
        return fail(VFW_E_INVALID_FILE_FORMAT, "avih chunk runs past the end of the file");
    if (s.avihPosition == AviStructure::kNone)
        return fail(VFW_E_INVALID_FILE_FORMAT, "no avih chunk");
    const uint32_t avihNeeds = method_ == AviFinishMethod::Legacy ? 20 : 16;
    if (s.avihSize < avihNeeds)
        return fail(VFW_E_INVALID_FILE_FORMAT, "avih chunk too short");

    uint8_t word[4];
    hr = file.readExactAt(s.avihPosition + kAvihFlagsOffset, word, 4);
    if (hr != S_OK)
        return fail(hr == S_FALSE ? VFW_E_FILE_TOO_SHORT : hr, "cannot read the avih flags");
    const uint32_t originalFlags = loadLe32(word);
    uint32_t flags = originalFlags;

    FileRewrite rewrite;
    try {
        if (method_ == AviFinishMethod::HeaderOnly) {
            flags = (flags | kFlagIsInterleaved) & ~kFlagTrustChunkType;
            rewrite.addLe32(s.avihPosition + kAvihFlagsOffset, flags);
        } else {
            // The index goes first: it is the only write that grows the file, so a full disk
            // stops the rewrite before any header has changed.
            const uint32_t end = uint32_t(s.endPosition);
            const uint32_t count = uint32_t(s.entryCount);
            std::vector<uint8_t> index(8 + size_t(s.entryCount) * 16);
            storeLe32(index.data(), fourCc("idx1"));
            storeLe32(index.data() + 4, count * 16);
            uint8_t* p = index.data() + 8;
            for (const AviIndexEntry& e : s.entries) {
                storeLe32(p, e.chunkId);
                storeLe32(p + 4, e.flags);
                storeLe32(p + 8, e.offset);
                storeLe32(p + 12, e.length);
                p += 16;
            }
            rewrite.add(s.endPosition, std::move(index));

            flags = (flags | kFlagHasIndex | kFlagIsInterleaved) & ~kFlagTrustChunkType;
            rewrite.addLe32(s.avihPosition + kAvihFlagsOffset, flags);
            if (s.dmlhPosition != AviStructure::kNone)
                rewrite.addLe32(s.avihPosition + kAvihTotalFramesOffset, s.totalFrames);
            for (uint64_t indx : s.indxPositions)
                rewrite.addCode(indx, fourCc("JUNK"));
            for (size_t j = 1; j < s.riffPositions.size(); ++j) {
                const uint32_t riff = uint32_t(s.riffPositions[j]);
                const uint32_t movi = uint32_t(s.moviPositions[j]);
                rewrite.addCode(riff, fourCc("JUNK"));
                rewrite.addLe32(s.riffPositions[j] + 4, movi - riff + 4);
            }
            const uint32_t firstMovi = uint32_t(s.moviPositions[0]);
            const uint32_t firstRiff = uint32_t(s.riffPositions[0]);
            rewrite.addLe32(s.moviPositions[0] + 4, end - firstMovi - 8);
            rewrite.addLe32(s.riffPositions[0] + 4, count * 16 - firstRiff + end);
        }
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY, "out of memory for the index");
    }

    hr = rewrite.apply(file);
    if (failed(hr))
        return fail(hr, "cannot rewrite the file");
    if (method_ == AviFinishMethod::Legacy) {
        std::string why;
        if (!readsBackAsLegacy(file, s, why)) {
            // Never leave a file that our own reader rejects: back to the file as it was, and
            // only the header fix.
            hr = rewrite.revert(file);
            if (failed(hr))
                return fail(hr, "cannot undo a legacy rewrite that " + why);
            method_ = AviFinishMethod::HeaderOnly;
            FileRewrite header;
            header.addLe32(s.avihPosition + kAvihFlagsOffset,
                           (originalFlags | kFlagIsInterleaved) & ~kFlagTrustChunkType);
            reason_ = why;
            hr = header.apply(file);
            if (failed(hr))
                return fail(hr, "cannot rewrite the file");
        }
    }
    hr = file.close();
    if (failed(hr))
        return fail(hr, "cannot close the file");
    return true;
}

}  // namespace tessaly
