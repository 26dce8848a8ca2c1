/*
 * Reads and writes a regular file at absolute positions with pread and pwrite, so the descriptor's
 * own offset plays no part. Until open() has succeeded, readAt(), writeAt() and truncate() report
 * E_UNEXPECTED. The length comes from fstat once, at opening, and is then tracked in size_:
 * readAt() consults it before going to the system, writeAt() and truncate() bring it up to date.
 */
#include "finishing/RandomAccessFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace tessaly {

namespace {

// pread/pwrite take a signed off_t; positions at or beyond its range cannot be reached.
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());

}  // namespace

HRESULT RandomAccessFile::open(const std::string& path) {
    size_ = 0;
    HRESULT hr =
        file_.open(path, FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenExisting);
    if (failed(hr))
        return hr;
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0) {
        // errno is turned into an HRESULT before close(), which could overwrite it.
        hr = HresultFromErrno(errno);
        file_.close();
        return hr;
    }
    // Devices, pipes and the like have no fixed length for size_ to track, so they are refused.
    if (!S_ISREG(st.st_mode)) {
        file_.close();
        return HresultFromWin32(kErrorAccessDenied);
    }
    size_ = uint64_t(st.st_size);
    return S_OK;
}

HRESULT RandomAccessFile::close() {
    size_ = 0;
    return file_.close();
}

ptrdiff_t RandomAccessFile::readAt(uint64_t position, void* buffer, size_t count, HRESULT& hr) {
    hr = S_OK;
    if (!file_.isOpen()) {
        hr = E_UNEXPECTED;
        return -1;
    }
    // Reading at or past the end gives 0 with `hr` still S_OK; only -1 means failure.
    if (position >= kMaxOffset || position >= size_)
        return 0;
    count = size_t(std::min<uint64_t>(count, kMaxOffset - position));
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // pread may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends: with 60 bytes left and 100 wanted, it returns 60.
    while (done < count) {
        ssize_t n = ::pread(file_.fd(), out + done, count - done, off_t(position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            hr = HresultFromErrno(errno);
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ptrdiff_t(done);
}

HRESULT RandomAccessFile::readExactAt(uint64_t position, void* buffer, size_t count) {
    HRESULT hr = S_OK;
    ptrdiff_t n = readAt(position, buffer, count, hr);
    if (n < 0)
        return hr;
    return size_t(n) == count ? S_OK : S_FALSE;
}

HRESULT RandomAccessFile::writeAt(uint64_t position, const void* data, size_t count) {
    if (!file_.isOpen())
        return E_UNEXPECTED;
    // Subtracting, rather than adding position and count, keeps the test itself from overflowing.
    if (position > kMaxOffset || count > kMaxOffset - position)
        return HresultFromWin32(kErrorFileTooLarge);
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(data);
    while (done < count) {
        ssize_t n = ::pwrite(file_.fd(), in + done, count - done, off_t(position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            HRESULT hr = HresultFromErrno(errno);
            // Bytes written before the error may have lengthened the file: at position 90 of a
            // 100-byte file, 30 bytes written make size_ 120.
            size_ = std::max(size_, position + done);
            return hr;
        }
        // Without this exit, a write that makes no progress would repeat forever.
        if (n == 0) {
            size_ = std::max(size_, position + done);
            return HresultFromWin32(kErrorWriteFault);
        }
        done += size_t(n);
    }
    size_ = std::max(size_, position + count);
    return S_OK;
}

HRESULT RandomAccessFile::truncate(uint64_t length) {
    if (!file_.isOpen())
        return E_UNEXPECTED;
    if (length > kMaxOffset)
        return HresultFromWin32(kErrorFileTooLarge);
    int rc;
    do {
        rc = ::ftruncate(file_.fd(), off_t(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return HresultFromErrno(errno);
    size_ = length;
    return S_OK;
}

}  // namespace tessaly
