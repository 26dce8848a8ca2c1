// MemAllocator: a pool of N equal buffers that two connected pins agree on. The output pin sets
// the properties (count, size, alignment, prefix), commits the pool when streaming starts and
// decommits it when streaming stops. GetBuffer blocks until a buffer is free and fails once the
// pool is decommitted; that is how stopping a graph releases every streaming thread blocked
// waiting for a buffer. Buffer memory is freed when the pool is decommitted and every sample
// has come back (or when the allocator is destroyed).
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mediakit/MediaSample.h"
#include "mediakit/Unknown.h"
#include "platform/Hresult.h"
#include "platform/ReferenceTime.h"

namespace tessaly {

struct AllocatorProperties {
    int32_t cBuffers = 0;
    int32_t cbBuffer = 0;
    int32_t cbAlign = 0;   // 0 or 1: no alignment requirement; else a power of two
    int32_t cbPrefix = 0;  // bytes reserved in front of each buffer
    friend bool operator==(const AllocatorProperties&, const AllocatorProperties&) = default;
};

// GetBuffer flags.
inline constexpr uint32_t AM_GBF_NOWAIT = 4;  // answer VFW_E_TIMEOUT instead of waiting

class MemAllocator : public Unknown {
  public:
    MemAllocator();

    // Asks for properties; `actual` receives what was granted (never less than asked for; the
    // alignment is raised to at least 1 and buffers are rounded up to it). Fails with
    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are
    // out, VFW_E_BADALIGN for an alignment that is not a power of two, E_INVALIDARG for
    // negative or zero counts or sizes.
    virtual HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual);
    virtual HRESULT GetProperties(AllocatorProperties* props) const;

    // Allocates the buffers (if needed) and allows GetBuffer. VFW_E_SIZENOTSET when
    // SetProperties was never called; E_OUTOFMEMORY when memory cannot be had.
    virtual HRESULT Commit();
    // Refuses further GetBuffer calls and wakes every waiting caller (they fail with
    // VFW_E_NOT_COMMITTED). Samples already out stay valid until released.
    virtual HRESULT Decommit();
    bool isCommitted() const;

    // Hands out a free sample with its properties reset and one reference (owned by the
    // caller). Blocks until one is free unless AM_GBF_NOWAIT is given. Fails with
    // VFW_E_NOT_COMMITTED when not (or no longer) committed. The times, when given, are only
    // hints and are not set on the sample.
    virtual HRESULT GetBuffer(RefPtr<MediaSample>* sample, const ReferenceTime* start,
                              const ReferenceTime* stop, uint32_t flags);

    // Number of samples currently handed out (for tests and diagnostics).
    int outstanding() const;

  protected:
    ~MemAllocator() override;

  private:
    friend class MediaSample;
    void returnSample(MediaSample* sample);
    void freeBuffersLocked();

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    AllocatorProperties props_;
    bool propsSet_ = false;
    bool committed_ = false;
    bool decommitPending_ = false;  // free memory once every sample is back
    uint8_t* memory_ = nullptr;
    std::vector<MediaSample*> all_;
    std::vector<MediaSample*> free_;
};

}  // namespace tessaly
