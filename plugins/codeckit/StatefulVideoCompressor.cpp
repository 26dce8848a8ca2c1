/*
 * Holds a compressor's settings as an opaque byte record, with a second copy frozen when a stream
 * starts. SetState checks a candidate and hands it to replaceState, which stores it and then
 * signals the change; configState chooses which of the two copies the encoder is set up from.
 * Driver messages end in the same GetState and SetState. Both copies and the streaming flag are
 * guarded by stateMutex_.
 */
#include "codeckit/StatefulVideoCompressor.h"

#include <cstring>

namespace tessaly {

StatefulVideoCompressor::StatefulVideoCompressor(const Guid& clsid, uint32_t fourCc,
                                                 std::vector<uint8_t> defaults)
    : VideoEncoderFilter(clsid, fourCc), state_(std::move(defaults)) {}

std::vector<uint8_t> StatefulVideoCompressor::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

std::vector<uint8_t> StatefulVideoCompressor::configState() const {
    std::lock_guard lock(stateMutex_);
    return streaming_ ? streamState_ : state_;
}

HRESULT StatefulVideoCompressor::StartStreaming() {
    {
        // The snapshot comes before the base call because that call may open an encoder, whose
        // configure() reads configState(). The lock is released first, since configState() takes
        // the same non-recursive mutex.
        std::lock_guard lock(stateMutex_);
        streamState_ = state_;
        streaming_ = true;
    }
    HRESULT hr = VideoEncoderFilter::StartStreaming();
    if (failed(hr)) {
        std::lock_guard lock(stateMutex_);
        streaming_ = false;
    }
    return hr;
}

HRESULT StatefulVideoCompressor::StopStreaming() {
    HRESULT hr = VideoEncoderFilter::StopStreaming();
    std::lock_guard lock(stateMutex_);
    streaming_ = false;
    return hr;
}

void StatefulVideoCompressor::replaceState(std::vector<uint8_t> record) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = std::move(record);
    }
    // Called with the lock released, so whatever reacts to the change can read the new record
    // through state().
    settingsChanged();
}

HRESULT StatefulVideoCompressor::GetState(void* state, int32_t* size) {
    if (!size)
        return E_POINTER;
    std::lock_guard lock(stateMutex_);
    const int32_t own = int32_t(state_.size());
    if (!state) {
        *size = own;
        return S_OK;
    }
    if (*size < own)
        return E_INVALIDARG;
    std::memcpy(state, state_.data(), state_.size());
    *size = own;
    return S_OK;
}

HRESULT StatefulVideoCompressor::SetState(const void* state, int32_t size) {
    if (!state)
        return E_POINTER;
    {
        std::lock_guard lock(stateMutex_);
        if (size != int32_t(state_.size()))
            return E_INVALIDARG;
    }
    const auto* bytes = static_cast<const uint8_t*>(state);
    std::vector<uint8_t> record(bytes, bytes + size);
    HRESULT hr = validate(record);
    if (failed(hr))
        return hr;
    replaceState(std::move(record));
    return S_OK;
}

HRESULT StatefulVideoCompressor::SendDriverMessage(int32_t message, intptr_t param1,
                                                   intptr_t param2) {
    if (message == ICM_SETSTATE)
        return SetState(reinterpret_cast<const void*>(param1), int32_t(param2));
    if (message == ICM_GETSTATE) {
        int32_t size = int32_t(param2);
        HRESULT hr = GetState(reinterpret_cast<void*>(param1), &size);
        // A null buffer asks for the size: a 40-byte record gives 40, a positive HRESULT that
        // still counts as success. With a buffer the answer is GetState's own result.
        return param1 == 0 && succeeded(hr) ? HRESULT(size) : hr;
    }
    return E_NOTIMPL;
}

}  // namespace tessaly
