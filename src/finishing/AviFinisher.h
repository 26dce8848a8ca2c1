// AviFinisher: rewrites a finished AVI output in place, either into a legacy (AVI 1.0) file or,
// when that is not possible, by fixing two flags of its main header.
//
// Legacy conversion applies when the file has one to sixteen super indexes, at most four RIFF
// forms each with its own "movi" list, and the whole file with an appended "idx1" index stays
// within the legacy size limit. The OpenDML super indexes become "JUNK", every RIFF form after
// the first is covered by a "JUNK" chunk up to its movi data, the first "movi" list and RIFF form
// are enlarged to span everything, and an "idx1" built from the standard indexes is appended.
// No media data is read, moved or written.
//
// Safety: the file is scanned and every write is planned before the first byte is written. A scan
// failure leaves the file untouched. Nothing is written beyond the end of the file: only the
// "idx1" index is appended, at the end of the last complete chunk, and the index holds one entry
// per distinct chunk of the file, so a hostile index cannot make the file grow without bound. A
// structure that reads but speaks against copying its index (AviStructure::legacyObstacle) gets
// the header fix only. After a legacy rewrite the file is read back with AviStructureReader;
// when the result is not the single-RIFF file with its index that was meant, the rewrite is
// undone and the header fix applied instead. A write that fails midway is undone (the original
// bytes are put back and the file is cut back to its old length) as far as the file layer
// allows, so the file is either finished or as it was.
//
// Threads: an object serves one call on one thread; create one per file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Hresult.h"

namespace tessaly {

enum class AviFinishMethod {
    None,        // nothing was decided: the file could not be opened or scanned
    Legacy,      // rewrite into a single-RIFF file with an "idx1" index
    HeaderOnly,  // set "interleaved", clear "trust chunk type" in the main header
};

// The legacy AVI size limit of a size mode from the settings: 0 gives 0x3FFFFFFF bytes, 1 gives
// 0x7FFFFFFF bytes, any other value 0xFFFFFFFF bytes.
constexpr uint64_t aviLegacySizeLimit(int32_t sizeMode) {
    return sizeMode == 0 ? 0x3FFFFFFFull : sizeMode == 1 ? 0x7FFFFFFFull : 0xFFFFFFFFull;
}

class AviFinisher {
  public:
    // Finishes the AVI file at `path` with the legacy size mode from the settings. Returns true
    // when the file was rewritten by either method; false when it could not be opened (missing,
    // or held by another open), its structure could not be read, or the rewrite failed.
    bool Finish(const std::string& path, int32_t sizeMode);

    // About the last Finish: the method chosen (None when it failed before choosing), S_OK or
    // the failure, and a short description of the failure for logs and the command line.
    AviFinishMethod method() const { return method_; }
    HRESULT status() const { return status_; }
    const std::string& failureReason() const { return reason_; }

  private:
    bool fail(HRESULT hr, std::string reason);

    AviFinishMethod method_ = AviFinishMethod::None;
    HRESULT status_ = S_OK;
    std::string reason_;
};

}  // namespace tessaly
