/*
 * Keeps the changeable properties of one pooled buffer, with flags beside the times that tell
 * whether they count. Getters test the flag first, so clearing a time leaves the old number behind
 * unread. The memory belongs to the allocator, which takes the sample back through
 * lastReferenceDropped and calls resetProperties before handing it out again.
 */
#include "mediakit/MediaSample.h"

#include "mediakit/MemAllocator.h"

namespace tessaly {

MediaSample::MediaSample(MemAllocator* allocator, uint8_t* data, int32_t size)
    : allocator_(allocator), data_(data), size_(size) {}

HRESULT MediaSample::SetActualDataLength(int32_t length) {
    // A length equal to size_ is a full buffer and passes; a rejected length leaves the old one in
    // place.
    if (length < 0 || length > size_)
        return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT MediaSample::GetTime(ReferenceTime* start, ReferenceTime* stop) const {
    if (!hasStart_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = start_;
    // A start of 500 without a stop answers 501, under a success code that callers must tell from
    // S_OK.
    if (!hasStop_) {
        if (stop)
            *stop = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    if (stop)
        *stop = stop_;
    return S_OK;
}

HRESULT MediaSample::SetTime(const ReferenceTime* start, const ReferenceTime* stop) {
    if (!start) {
        hasStart_ = hasStop_ = false;
        return S_OK;
    }
    start_ = *start;
    hasStart_ = true;
    hasStop_ = stop != nullptr;
    if (stop)
        stop_ = *stop;
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(int64_t* start, int64_t* stop) const {
    if (!hasMediaTime_)
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (start)
        *start = mediaStart_;
    if (stop)
        *stop = mediaStop_;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(const int64_t* start, const int64_t* stop) {
    if (!start) {
        hasMediaTime_ = false;
        return S_OK;
    }
    // Tested before anything is written, so a failed call keeps the previous pair.
    if (!stop)
        return E_POINTER;
    mediaStart_ = *start;
    mediaStop_ = *stop;
    hasMediaTime_ = true;
    return S_OK;
}

HRESULT MediaSample::SetMediaType(const MediaType* type) {
    if (type)
        mediaType_ = std::make_unique<MediaType>(*type);
    else
        mediaType_.reset();
    return S_OK;
}

void MediaSample::resetProperties() {
    length_ = 0;
    hasStart_ = hasStop_ = hasMediaTime_ = false;
    syncPoint_ = preroll_ = discontinuity_ = false;
    streamId_ = AM_STREAM_MEDIA;
    mediaType_.reset();
}

void MediaSample::lastReferenceDropped() const {
    // Touch no member after this call: the allocator may already have deleted the sample or lent
    // it out again.
    allocator_->returnSample(const_cast<MediaSample*>(this));
}

}  // namespace tessaly
