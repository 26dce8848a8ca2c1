// ExclusiveFile: a file opened "without sharing" among Tessaly's own processes. Where the program
// asks its platform to open a file and deny others access, we open it and take an advisory lock
// with flock(): LOCK_EX keeps every other of our opens out, LOCK_SH lets other readers in but no
// exclusive holder. The lock never blocks: a file held by another open fails at once with
// 0x80070020 (sharing violation). Programs that do not use flock() are not kept out.
//
// The lock belongs to this open of the file: a second ExclusiveFile on the same path fails even
// within one process, and the lock ends when the file is closed.
//
// Ownership: the object owns the descriptor; move-only. Not thread-safe; one user at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Hresult.h"

namespace tessaly {

enum class FileAccess { Read, ReadWrite };
enum class FileSharing { None, Read };  // None: LOCK_EX; Read: LOCK_SH
enum class FileCreation {
    OpenExisting,  // fail when missing
    OpenAlways,    // create when missing, keep contents
    CreateAlways,  // create when missing, truncate (only once the lock is held)
};

class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& o) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& o) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Closes any open file, then opens `path`. Returns S_OK, or the failure as an HRESULT
    // (HresultFromErrno: 0x80070002 missing file, 0x80070003 missing folder, 0x80070005 access
    // denied, 0x80070020 held by another open). On failure nothing stays open and a file that
    // was held by someone else is left untouched.
    HRESULT open(const std::string& path, FileAccess access, FileSharing sharing,
                 FileCreation creation);
    // Closes the file (releasing the lock). Returns S_OK or the close failure.
    HRESULT close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads up to `size` bytes; returns the count (0 at the end), or -1 with `hr` set.
    ptrdiff_t read(void* buffer, size_t size, HRESULT& hr);
    // Writes all `size` bytes (retrying short writes). Returns S_OK or the failure.
    HRESULT writeAll(const void* data, size_t size);
    // Moves to the end of the file. Returns S_OK or the failure.
    HRESULT seekToEnd();

  private:
    int fd_ = -1;
};

}  // namespace tessaly
