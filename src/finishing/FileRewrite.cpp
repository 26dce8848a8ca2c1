/*
 * Queues writes and carries them out against one file. apply checks every position, then saves the
 * old bytes under each write, and only then starts writing. undo serves both a write that fails
 * inside apply and a later revert, which relies on the applied_ and originalSize_ that apply left
 * behind.
 */
#include "finishing/FileRewrite.h"

#include <algorithm>
#include <new>

#include "finishing/RandomAccessFile.h"
#include "platform/ByteOrder.h"

namespace tessaly {

void FileRewrite::add(uint64_t position, std::vector<uint8_t> bytes) {
    writes_.push_back({position, std::move(bytes), {}});
}

void FileRewrite::addLe32(uint64_t position, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    storeLe32(bytes.data(), value);
    add(position, std::move(bytes));
}

void FileRewrite::addCode(uint64_t position, uint32_t fourCc) {
    addLe32(position, fourCc);
}

HRESULT FileRewrite::apply(RandomAccessFile& file) {
    const uint64_t originalSize = file.size();
    originalSize_ = originalSize;
    applied_ = 0;
    // Positions are measured against the old size, so growth by earlier queued writes does not
    // count.
    for (const auto& w : writes_)
        if (w.position > originalSize)
            return E_INVALIDARG;
    try {
        for (auto& w : writes_) {
            if (w.position >= originalSize)
                continue;
            // Only bytes inside the old file are saved: 16 bytes at 992 in a file of 1000 keep 8,
            // and truncation removes the rest.
            w.original.resize(
                size_t(std::min<uint64_t>(w.bytes.size(), originalSize - w.position)));
            HRESULT hr = file.readExactAt(w.position, w.original.data(), w.original.size());
            if (hr == S_FALSE)
                return HresultFromWin32(kErrorReadFault);  // the file shrank
            if (failed(hr))
                return hr;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < writes_.size(); ++i) {
        const Write& w = writes_[i];
        HRESULT hr = file.writeAt(w.position, w.bytes.data(), w.bytes.size());
        if (failed(hr)) {
            // Includes the failed write itself, which may have changed part of its range.
            undo(file, i + 1, originalSize);
            return hr;
        }
    }
    applied_ = writes_.size();
    return S_OK;
}

// Needs an earlier apply: until then originalSize_ is 0 and the file would be cut to nothing.
HRESULT FileRewrite::revert(RandomAccessFile& file) {
    HRESULT hr = undo(file, applied_, originalSize_);
    applied_ = 0;
    return hr;
}

HRESULT FileRewrite::undo(RandomAccessFile& file, size_t count, uint64_t originalSize) {
    HRESULT result = S_OK;
    for (size_t i = count; i-- > 0;) {
        const Write& w = writes_[i];
        if (!w.original.empty()) {
            HRESULT hr = file.writeAt(w.position, w.original.data(), w.original.size());
            // Keeps restoring after a failure and reports the first one.
            if (failed(hr) && succeeded(result))
                result = hr;
        }
    }
    if (file.size() != originalSize) {
        HRESULT hr = file.truncate(originalSize);
        if (failed(hr) && succeeded(result))
            result = hr;
    }
    return result;
}

}  // namespace tessaly
