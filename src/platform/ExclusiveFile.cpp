/*
 * Ties a file descriptor and its flock() lock to one object, with fd_ at -1 meaning closed. open()
 * works on a local descriptor and stores it only after opening, locking and any truncation have
 * succeeded, so a failure leaves the object closed. Reading, writing and seeking need that stored
 * descriptor, and system calls interrupted by a signal are repeated, except close.
 */
#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessaly {

ExclusiveFile::~ExclusiveFile() {
    close();
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

HRESULT ExclusiveFile::open(const std::string& path, FileAccess access, FileSharing sharing,
                            FileCreation creation) {
    // Comes first because flock() locks belong to each open: a lock still held here would conflict
    // with reopening the same path.
    close();
    if (path.empty())
        return HresultFromWin32(kErrorPathNotFound);
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this process executes.
    int flags = O_CLOEXEC | (access == FileAccess::Read ? O_RDONLY : O_RDWR);
    // Never O_TRUNC here: a file someone else holds must not be emptied before we know that
    // we may have it.
    if (creation != FileCreation::OpenExisting)
        flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return HresultFromErrno(errno, path);
    int op = (sharing == FileSharing::None ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved because ::close() may overwrite errno.
        int err = errno;
        ::close(fd);
        return HresultFromErrno(err);
    }
    if (creation == FileCreation::CreateAlways && access == FileAccess::ReadWrite &&
        ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return HresultFromErrno(err);
    }
    fd_ = fd;
    return S_OK;
}

HRESULT ExclusiveFile::close() {
    if (fd_ < 0)
        return S_OK;
    // fd_ is cleared before closing, so a failed close is not repeated on a number the system may
    // have reused. EINTR is not retried for the same reason.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        return HresultFromErrno(errno);
    return S_OK;
}

ptrdiff_t ExclusiveFile::read(void* buffer, size_t size, HRESULT& hr) {
    hr = S_OK;
    if (fd_ < 0) {
        hr = HresultFromWin32(kErrorInvalidParameter);
        return -1;
    }
    while (true) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        hr = HresultFromErrno(errno);
        return -1;
    }
}

HRESULT ExclusiveFile::writeAll(const void* data, size_t size) {
    if (fd_ < 0)
        return E_UNEXPECTED;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HresultFromErrno(errno);
        }
        // Without this exit a write that makes no progress would loop forever. After a short write
        // of 4 out of 10 bytes, the next round sends the remaining 6.
        if (n == 0)
            return E_UNEXPECTED;
        p += n;
        size -= size_t(n);
    }
    return S_OK;
}

HRESULT ExclusiveFile::seekToEnd() {
    if (fd_ < 0)
        return E_UNEXPECTED;
    if (::lseek(fd_, 0, SEEK_END) < 0)
        return HresultFromErrno(errno);
    return S_OK;
}

}  // namespace tessaly
