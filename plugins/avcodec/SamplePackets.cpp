/*
 * Copies a media sample into a pooled, padded buffer and describes it as an FFmpeg packet. The
 * packet owns one reference to the buffer, and releasing the last reference returns it to the
 * pool.
 */
#include "avcodec/SamplePackets.h"

#include <algorithm>
#include <cstring>

#include "mediakit/MediaSample.h"

namespace tessaly {

void SamplePackets::clear() {
    pool_.reset();
    bufferSize_ = 0;
}

HRESULT SamplePackets::fill(MediaSample* sample, AVPacket* packet) {
    int32_t length = sample->GetActualDataLength();
    if (length <= 0)
        return S_FALSE;
    size_t needed = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (needed > bufferSize_) {
        // A bigger pool from now on; buffers of the old one stay valid until their last user
        // lets go of them.
        bufferSize_ = std::max(needed, std::max<size_t>(bufferSize_ * 2, 64 * 1024));
        pool_.reset(av_buffer_pool_init(bufferSize_, nullptr));
        if (!pool_) {
            bufferSize_ = 0;
            return E_OUTOFMEMORY;
        }
    }
    AVBufferRef* buffer = av_buffer_pool_get(pool_.get());
    if (!buffer)
        return E_OUTOFMEMORY;
    std::memcpy(buffer->data, sample->GetPointer(), size_t(length));
    // Reused buffers still hold older data, so the padding is cleared on each fill.
    std::memset(buffer->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = length;

    ReferenceTime start = 0, stop = 0;
    HRESULT t = sample->GetTime(&start, &stop);
    packet->pts = packet->dts = succeeded(t) ? start : AV_NOPTS_VALUE;
    // GetTime can succeed with a start but no stop; only S_OK makes the stop usable.
    packet->duration = t == S_OK && stop > start ? stop - start : 0;
    packet->flags = sample->IsSyncPoint() == S_OK ? AV_PKT_FLAG_KEY : 0;
    return S_OK;
}

}  // namespace tessaly
