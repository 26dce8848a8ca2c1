// FileRewrite: a set of writes into one file, planned in full and then applied all or nothing.
// Before the first write the bytes each write will cover are read and kept; when a write fails,
// the writes already made are undone in reverse order and the file is cut back to its old
// length. The undo itself goes through the same file layer, so it can fail only when the file
// system fails twice in a row.
//
// Threads: one user at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

class RandomAccessFile;

class FileRewrite {
  public:
    // Plans `bytes` at `position`; writes are applied in the order added.
    void add(uint64_t position, std::vector<uint8_t> bytes);
    void addLe32(uint64_t position, uint32_t value);
    void addCode(uint64_t position, uint32_t fourCc);

    bool empty() const { return writes_.empty(); }

    // Applies every write. Returns S_OK, or the first failure after undoing what was written
    // (E_OUTOFMEMORY when the undo data cannot be kept; then nothing is written). A write that
    // would start beyond the end of the file (leaving a hole) is refused with E_INVALIDARG
    // before anything is written; a write may start at the very end and append.
    HRESULT apply(RandomAccessFile& file);
    // Puts back the bytes of a successful apply() and cuts the file to its old length (when the
    // result turned out unusable). S_OK, or the file layer's failure.
    HRESULT revert(RandomAccessFile& file);

  private:
    struct Write {
        uint64_t position;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> original;  // the bytes it covers inside the old file
    };
    HRESULT undo(RandomAccessFile& file, size_t count, uint64_t originalSize);

    std::vector<Write> writes_;
    uint64_t originalSize_ = 0;
    size_t applied_ = 0;
};

}  // namespace tessaly
