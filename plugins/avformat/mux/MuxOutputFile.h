// MuxOutputFile: the file a multiplexer writes. Writes are buffered and mostly sequential; bytes
// already written can be rewritten (sizes, headers and indexes fixed up once they are known) by
// moving the write position back. The first operating-system error is kept: every later call
// answers it without touching the file, so a full disk ends the output cleanly.
//
// Errors are HRESULTs in the program's numbering (HresultFromErrno): a full disk is 0x80070070.
//
// Threads: one thread at a time (the multiplexer serialises its writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Hresult.h"

namespace tessaly {

class MuxOutputFile {
  public:
    MuxOutputFile();
    ~MuxOutputFile();
    MuxOutputFile(const MuxOutputFile&) = delete;
    MuxOutputFile& operator=(const MuxOutputFile&) = delete;

    // Creates (or truncates) the file for writing. Fails with the open error.
    HRESULT open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }

    // Writes at the current position and moves past the bytes. Writing past the end appends.
    HRESULT write(const void* data, size_t size);
    HRESULT writeZeros(size_t size);
    HRESULT writeLe16(uint16_t v);
    HRESULT writeLe32(uint32_t v);
    HRESULT writeLe64(uint64_t v);
    HRESULT writeFourCc(const char (&code)[5]);

    // The current write position and the length of the file as written so far.
    uint64_t position() const { return pos_; }
    uint64_t size() const { return end_; }
    // Moves the write position to `offset` (at most size()); E_INVALIDARG beyond the end.
    HRESULT seek(uint64_t offset);
    // Rewrites bytes already written at `offset` and leaves the position where it was.
    HRESULT patch(uint64_t offset, const void* data, size_t size);
    HRESULT patchLe32(uint64_t offset, uint32_t v);

    // Writes out what is buffered.
    HRESULT flush();
    // Flushes and closes; returns the first error of the file's life (S_OK when none).
    HRESULT close();
    // Closes without writing anything more (after an error, or when the output is given up).
    void abandon();

    // The first error met, S_OK while all went well.
    HRESULT status() const { return status_; }

  private:
    HRESULT fail(int err);
    // Writes all of `data` to the file at `offset`, past the buffer.
    HRESULT writeThrough(uint64_t offset, const uint8_t* data, size_t size);
    HRESULT writeAt(uint64_t offset, const uint8_t* data, size_t size);
    HRESULT append(const uint8_t* data, size_t size);

    int fd_ = -1;
    std::string path_;
    HRESULT status_ = S_OK;
    uint64_t pos_ = 0;             // logical write position
    uint64_t end_ = 0;             // logical end of file (including the buffered tail)
    uint64_t flushed_ = 0;         // file offset where the buffered tail starts
    std::vector<uint8_t> buffer_;  // the tail [flushed_, end_) not yet written
};

}  // namespace tessaly
