/*
 * Writes a growing output file through one tail buffer while letting bytes already written be
 * rewritten in place. write() splits its input at the logical end: the part before it is
 * overwritten by writeAt(), the rest goes to append(). Disk output goes through writeThrough(),
 * which uses explicit offsets, so a patch far back does not disturb where the tail will land.
 * Offsets below flushed_ are on disk, those from flushed_ to end_ are still in buffer_, and
 * flush() moves that border. open() comes first, and close() or flush() must run to save the tail,
 * because the destructor drops it.
 */
#include "avformat/mux/MuxOutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"

namespace tessaly {

namespace {

constexpr size_t kBufferBytes = 1 << 20;

}  // namespace

MuxOutputFile::MuxOutputFile() = default;

MuxOutputFile::~MuxOutputFile() {
    abandon();
}

HRESULT MuxOutputFile::open(const std::string& path) {
    // A file still open is dropped here with its unwritten tail; call close() first to keep that
    // data.
    abandon();
    path_ = path;
    status_ = S_OK;
    pos_ = end_ = flushed_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        HRESULT hr = HresultFromErrno(errno, path);
        status_ = hr;
        return hr;
    }
    return S_OK;
}

HRESULT MuxOutputFile::fail(int err) {
    if (succeeded(status_))
        status_ = HresultFromErrno(err);
    return status_;
}

HRESULT MuxOutputFile::writeThrough(uint64_t offset, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // pwrite may store fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is repeated unchanged.
        ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // No progress counts as an I/O error, otherwise the loop might never end.
        if (n == 0)
            return fail(EIO);
        done += size_t(n);
    }
    return S_OK;
}

// Needs offset + size to be at most end_, which write() and patch() ensure, since the buffer is
// not grown here. With flushed_ at 1000, ten bytes at 996 put four in the file and six at the
// start of the buffer.
HRESULT MuxOutputFile::writeAt(uint64_t offset, const uint8_t* data, size_t size) {
    // The part before the buffered tail goes to the file, the rest into the buffer.
    if (offset < flushed_) {
        size_t direct = size_t(std::min<uint64_t>(size, flushed_ - offset));
        HRESULT hr = writeThrough(offset, data, direct);
        if (failed(hr))
            return hr;
        offset += direct;
        data += direct;
        size -= direct;
    }
    if (size > 0)
        std::memcpy(buffer_.data() + (offset - flushed_), data, size);
    return S_OK;
}

HRESULT MuxOutputFile::append(const uint8_t* data, size_t size) {
    // After this the buffer either has room for the new bytes or is empty, so the direct write
    // below cannot overtake older buffered data.
    if (buffer_.size() + size > kBufferBytes) {
        HRESULT hr = flush();
        if (failed(hr))
            return hr;
    }
    if (size >= kBufferBytes) {
        // Large payloads (uncompressed frames) go straight to the file.
        HRESULT hr = writeThrough(flushed_, data, size);
        if (failed(hr))
            return hr;
        flushed_ += size;
        end_ = flushed_;
        return S_OK;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    end_ += size;
    return S_OK;
}

HRESULT MuxOutputFile::write(const void* data, size_t size) {
    if (failed(status_))
        return status_;
    if (fd_ < 0)
        return E_UNEXPECTED;
    auto* bytes = static_cast<const uint8_t*>(data);
    // With pos_ 90, end_ 100 and 30 bytes, ten overwrite and twenty are appended.
    if (pos_ < end_) {
        size_t inside = size_t(std::min<uint64_t>(size, end_ - pos_));
        HRESULT hr = writeAt(pos_, bytes, inside);
        if (failed(hr))
            return hr;
        pos_ += inside;
        bytes += inside;
        size -= inside;
    }
    if (size == 0)
        return S_OK;
    HRESULT hr = append(bytes, size);
    if (failed(hr))
        return hr;
    pos_ = end_;
    return S_OK;
}

HRESULT MuxOutputFile::writeZeros(size_t size) {
    static const uint8_t kZeros[4096] = {};
    while (size > 0) {
        size_t n = std::min(size, sizeof kZeros);
        HRESULT hr = write(kZeros, n);
        if (failed(hr))
            return hr;
        size -= n;
    }
    return S_OK;
}

HRESULT MuxOutputFile::writeLe16(uint16_t v) {
    uint8_t b[2];
    storeLe16(b, v);
    return write(b, 2);
}

HRESULT MuxOutputFile::writeLe32(uint32_t v) {
    uint8_t b[4];
    storeLe32(b, v);
    return write(b, 4);
}

HRESULT MuxOutputFile::writeLe64(uint64_t v) {
    uint8_t b[8];
    storeLe64(b, v);
    return write(b, 8);
}

HRESULT MuxOutputFile::writeFourCc(const char (&code)[5]) {
    return write(code, 4);
}

HRESULT MuxOutputFile::seek(uint64_t offset) {
    if (failed(status_))
        return status_;
    if (offset > end_)
        return E_INVALIDARG;
    pos_ = offset;
    return S_OK;
}

HRESULT MuxOutputFile::patch(uint64_t offset, const void* data, size_t size) {
    if (failed(status_))
        return status_;
    if (fd_ < 0)
        return E_UNEXPECTED;
    // The offset is tested first so that the subtraction cannot wrap; offset plus size could
    // overflow.
    if (offset > end_ || size > end_ - offset)
        return E_INVALIDARG;
    return writeAt(offset, static_cast<const uint8_t*>(data), size);
}

HRESULT MuxOutputFile::patchLe32(uint64_t offset, uint32_t v) {
    uint8_t b[4];
    storeLe32(b, v);
    return patch(offset, b, 4);
}

HRESULT MuxOutputFile::flush() {
    if (failed(status_))
        return status_;
    if (fd_ < 0)
        return E_UNEXPECTED;
    HRESULT hr = writeThrough(flushed_, buffer_.data(), buffer_.size());
    if (failed(hr))
        return hr;
    flushed_ += buffer_.size();
    buffer_.clear();
    return S_OK;
}

HRESULT MuxOutputFile::close() {
    if (fd_ < 0)
        return status_;
    // The result is not needed here: a failure is already in status_, and the descriptor still has
    // to be closed.
    if (succeeded(status_))
        flush();
    if (::close(fd_) != 0 && succeeded(status_))
        fail(errno);
    fd_ = -1;
    buffer_.clear();
    return status_;
}

void MuxOutputFile::abandon() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

}  // namespace tessaly
