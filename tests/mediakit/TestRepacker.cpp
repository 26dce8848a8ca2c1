/*
 * Regroups a raw video byte stream into chunks of a fixed size. submitInput appends to pending_
 * and sends each full chunk through deliverChunk, and finish sends the rest. For tests,
 * submitInput can also block until interrupt is called, or return a preset failure; waitMutex_
 * guards that handshake.
 */
#include "mediakit/TestRepacker.h"

#include <algorithm>
#include <cstring>

#include "mediakit/MediaGuids.h"
#include "mediakit/MediaSample.h"
#include "mediakit/TestFilters.h"

namespace tessaly::test {

namespace {
const Guid kClsidTestRepacker = "{5C1B0E30-7A4D-4C3B-9E8F-1D2C3B4A5F01}"_guid;
}

TestRepacker::TestRepacker(int32_t chunkBytes)
    : StreamTransformFilter(kClsidTestRepacker, "Input", "Output"), chunkBytes_(chunkBytes) {}

HRESULT TestRepacker::CheckInputType(const MediaType& type) {
    return type.matchesPartial(rawVideo()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestRepacker::CheckTransform(const MediaType& in, const MediaType& out) {
    return in.matchesPartial(rawVideo()) && out.matchesPartial(rawVideo())
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestRepacker::GetMediaType(int position, MediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = rawVideo();
    return S_OK;
}

HRESULT TestRepacker::DecideBufferSize(MemAllocator* allocator, AllocatorProperties* request) {
    AllocatorProperties want = *request;
    want.cBuffers = std::max(want.cBuffers, 4);
    // A full chunk must fit one output buffer, as deliverChunk copies it without a size check.
    want.cbBuffer = std::max(want.cbBuffer, chunkBytes_);
    AllocatorProperties actual;
    return allocator->SetProperties(want, &actual);
}

HRESULT TestRepacker::StartStreaming() {
    pending_.clear();
    std::lock_guard lock(waitMutex_);
    interruptedWith_ = S_OK;
    return S_OK;
}

// Sends the first bytes of pending_, which must hold at least that many. Without a source sample
// the buffer is requested with no times.
HRESULT TestRepacker::deliverChunk(MediaSample* from, size_t bytes) {
    RefPtr<MediaSample> out;
    HRESULT hr = from ? InitializeOutputSample(from, &out)
                      : output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (failed(hr))
        return hr;
    std::memcpy(out->GetPointer(), pending_.data(), bytes);
    out->SetActualDataLength(int32_t(bytes));
    // Removed before delivery, so a failed Deliver does not send them again.
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(bytes));
    return output_->Deliver(out.get());
}

HRESULT TestRepacker::submitInput(MediaSample* input) {
    if (waitInSubmit) {
        std::unique_lock lock(waitMutex_);
        waiting = true;
        // The predicate also catches an interrupt posted before the wait began. Resetting the code
        // afterwards consumes it.
        waitDone_.wait(lock, [&] { return interruptedWith_ != S_OK; });
        waiting = false;
        HRESULT why = interruptedWith_;
        interruptedWith_ = S_OK;
        return why;
    }
    if (submitFailure != S_OK)
        return submitFailure;
    const uint8_t* data = input->GetPointer();
    pending_.insert(pending_.end(), data, data + input->GetActualDataLength());
    // With chunks of 1000, inputs of 600 and 600 send one chunk and leave 200 for finish.
    while (pending_.size() >= size_t(chunkBytes_)) {
        HRESULT hr = deliverChunk(input, size_t(chunkBytes_));
        // Any code but S_OK stops the loop, S_FALSE included.
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT TestRepacker::finish() {
    if (!pending_.empty()) {
        HRESULT hr = deliverChunk(nullptr, pending_.size());
        if (hr != S_OK)
            return hr;
    }
    // Returned after the remainder has gone out.
    return finishFailure;
}

void TestRepacker::interrupt(HRESULT why) {
    ++interrupts;
    std::lock_guard lock(waitMutex_);
    interruptedWith_ = why;
    waitDone_.notify_all();
}

void TestRepacker::flush() {
    ++flushes;
    pending_.clear();
    std::lock_guard lock(waitMutex_);
    // Drops a stale interrupt, so that the next wait blocks again.
    interruptedWith_ = S_OK;
}

void TestRepacker::settle() {
    segmentsAtSettle = countSegments();
}

void TestRepacker::admit() {
    ++admitted;
}

}  // namespace tessaly::test
