// RandomAccessFile: an output file opened for reading and writing without sharing, read and
// written at absolute 64-bit positions. The finishing steps rewrite a few structure fields in
// files of several gigabytes; positional reads and writes keep them from ever touching the
// media data in between, and need no notion of a current position.
//
// Ownership: owns the open file (and its lock, see platform/ExclusiveFile.h); move-only.
// Threads: one user at a time. Failures are HRESULTs from HresultFromErrno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ExclusiveFile.h"
#include "platform/Hresult.h"

namespace tessaly {

class RandomAccessFile {
  public:
    // Opens an existing file for reading and writing; no other of our opens may hold it.
    // Returns S_OK, or 0x80070002 (missing), 0x80070005 (access denied), 0x80070020 (held by
    // another open), ...
    HRESULT open(const std::string& path);
    HRESULT close();
    bool isOpen() const { return file_.isOpen(); }

    // The file's length in bytes, read when the file was opened and kept up to date by
    // writeAt() and truncate().
    uint64_t size() const { return size_; }

    // Reads up to `count` bytes at `position`, fewer only at the end of the file. Returns the
    // count read, or -1 with `hr` set on an operating-system error.
    ptrdiff_t readAt(uint64_t position, void* buffer, size_t count, HRESULT& hr);
    // Reads exactly `count` bytes: S_OK, S_FALSE when the file ends first, or the failure.
    HRESULT readExactAt(uint64_t position, void* buffer, size_t count);
    // Writes all `count` bytes at `position`, extending the file when it reaches past the end.
    HRESULT writeAt(uint64_t position, const void* data, size_t count);
    // Cuts or extends the file to `length` bytes.
    HRESULT truncate(uint64_t length);

  private:
    ExclusiveFile file_;
    uint64_t size_ = 0;
};

}  // namespace tessaly
