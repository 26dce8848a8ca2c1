// MediaSample: one buffer of stream data travelling from an output pin to an input pin, with its
// times and flags. Samples belong to a MemAllocator: GetBuffer hands one out with one reference;
// when the last reference is dropped the sample returns to its allocator's free list (it is never
// deleted while its allocator lives). Whoever holds a reference may keep the sample (a filter
// holding back one sample keeps one reference).
//
// Thread safety: a sample is used by one thread at a time (the one that holds it); reference
// counting itself is atomic. Methods keep the framework's names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "mediakit/MediaType.h"
#include "mediakit/Unknown.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

class MemAllocator;

// Stream ids of a sample: the media stream, or a control stream beside it.
inline constexpr uint32_t AM_STREAM_MEDIA = 0;
inline constexpr uint32_t AM_STREAM_CONTROL = 1;

class MediaSample : public Unknown {
  public:
    // The data buffer (capacity GetSize()), after the allocator's prefix.
    uint8_t* GetPointer() const { return data_; }
    int32_t GetSize() const { return size_; }
    int32_t GetActualDataLength() const { return length_; }
    // E_INVALIDARG when the length is negative or exceeds the buffer.
    HRESULT SetActualDataLength(int32_t length);

    // S_OK with both times; VFW_S_NO_STOP_TIME with the start only (stop is set to start + 1);
    // VFW_E_SAMPLE_TIME_NOT_SET with none. Null pointers are allowed for unwanted values.
    HRESULT GetTime(ReferenceTime* start, ReferenceTime* stop) const;
    // start null clears both times; stop null sets a start without a stop time.
    HRESULT SetTime(const ReferenceTime* start, const ReferenceTime* stop);
    HRESULT SetTime(ReferenceTime start, ReferenceTime stop) { return SetTime(&start, &stop); }

    // S_OK with both media times, VFW_E_MEDIA_TIME_NOT_SET otherwise.
    HRESULT GetMediaTime(int64_t* start, int64_t* stop) const;
    // start null clears the media times.
    HRESULT SetMediaTime(const int64_t* start, const int64_t* stop);

    // The flags answer S_OK when set and S_FALSE when not.
    HRESULT IsSyncPoint() const { return syncPoint_ ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(bool on) {
        syncPoint_ = on;
        return S_OK;
    }
    HRESULT IsPreroll() const { return preroll_ ? S_OK : S_FALSE; }
    HRESULT SetPreroll(bool on) {
        preroll_ = on;
        return S_OK;
    }
    HRESULT IsDiscontinuity() const { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(bool on) {
        discontinuity_ = on;
        return S_OK;
    }

    // The media type this sample changes to, or null when the type is unchanged.
    const MediaType* GetMediaType() const { return mediaType_.get(); }
    // Attaches a copy of `type`, or removes the attached type when null.
    HRESULT SetMediaType(const MediaType* type);

    uint32_t GetStreamId() const { return streamId_; }
    void SetStreamId(uint32_t id) { streamId_ = id; }

    MemAllocator* allocator() const { return allocator_; }

    // Clears times, media times, flags, type and length (done when the sample is handed out).
    void resetProperties();

  protected:
    void lastReferenceDropped() const override;

  private:
    friend class MemAllocator;
    MediaSample(MemAllocator* allocator, uint8_t* data, int32_t size);
    ~MediaSample() override = default;

    MemAllocator* allocator_;
    uint8_t* data_;
    int32_t size_;
    int32_t length_ = 0;
    ReferenceTime start_ = 0, stop_ = 0;
    int64_t mediaStart_ = 0, mediaStop_ = 0;
    bool hasStart_ = false, hasStop_ = false, hasMediaTime_ = false;
    bool syncPoint_ = false, preroll_ = false, discontinuity_ = false;
    uint32_t streamId_ = AM_STREAM_MEDIA;
    std::unique_ptr<MediaType> mediaType_;
};

}  // namespace tessaly
