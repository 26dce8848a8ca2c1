/*
 * Carves one aligned block into equal buffers and lends them out as samples through a free list.
 * all_ owns the samples and free_ holds those at home, so equal sizes mean that nothing is out.
 * SetProperties fixes the layout, Commit builds it, and GetBuffer and returnSample move samples
 * out of and into free_. Decommit frees the block at once or leaves that to the last returning
 * sample. One mutex guards this state, and each sample that is out holds a reference on the
 * allocator.
 */
#include <algorithm>

#include "mediakit/MemAllocator.h"

#include <cstdlib>
#include <new>

namespace tessaly {

namespace {
bool isPowerOfTwo(int32_t v) {
    // A power of two has a single bit set, so v & (v - 1) clears it: 16 & 15 is 0, while 12 & 11
    // is 8.
    return v > 0 && (v & (v - 1)) == 0;
}
int32_t roundUp(int32_t v, int32_t align) {
    return (v + align - 1) / align * align;
}
}  // namespace

MemAllocator::MemAllocator() = default;

MemAllocator::~MemAllocator() {
    // Samples still out keep a reference on us, so every sample is back by now.
    for (MediaSample* s : all_)
        delete s;
    std::free(memory_);
}

HRESULT MemAllocator::SetProperties(const AllocatorProperties& request,
                                    AllocatorProperties* actual) {
    if (!actual)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    // Samples that are out point into memory_, so the layout must not change under them.
    if (int(free_.size()) != int(all_.size()))
        return VFW_E_BUFFERS_OUTSTANDING;
    // Zero and negative alignments both count as 1.
    int32_t align = request.cbAlign <= 0 ? 1 : request.cbAlign;
    if (!isPowerOfTwo(align))
        return VFW_E_BADALIGN;
    if (request.cBuffers <= 0 || request.cbBuffer <= 0 || request.cbPrefix < 0)
        return E_INVALIDARG;
    AllocatorProperties granted;
    granted.cBuffers = request.cBuffers;
    granted.cbAlign = align;
    granted.cbPrefix = request.cbPrefix;
    // Each buffer (prefix included) starts aligned, so the data after the prefix is aligned
    // when the prefix is a multiple of the alignment, as requirements normally ask.
    granted.cbBuffer = roundUp(request.cbBuffer, align);
    if (!(granted == props_) || !propsSet_) {
        freeBuffersLocked();
        props_ = granted;
    }
    propsSet_ = true;
    *actual = props_;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(AllocatorProperties* props) const {
    if (!props)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *props = props_;
    return S_OK;
}

HRESULT MemAllocator::Commit() {
    std::lock_guard lock(mutex_);
    if (!propsSet_)
        return VFW_E_SIZENOTSET;
    // Committing again while samples are still out cancels the pending free; the existing block
    // and its samples are then used again.
    decommitPending_ = false;
    if (!memory_) {
        // Example: prefix 8, size 100 and alignment 4 give a stride of 108 rounded up to 112.
        // Three buffers take 336 bytes, rounded up to 384 because aligned_alloc wants a multiple
        // of the alignment, here 64. The data of the second sample starts at 112 + 8 = 120.
        size_t stride =
            size_t(roundUp(props_.cbPrefix + props_.cbBuffer, std::max(props_.cbAlign, 16)));
        size_t total = stride * size_t(props_.cBuffers);
        size_t alignment = size_t(std::max(props_.cbAlign, 64));
        memory_ = static_cast<uint8_t*>(
            std::aligned_alloc(alignment, roundUp(int32_t(total), int32_t(alignment))));
        // committed_ is still false here, so GetBuffer keeps refusing after a failed allocation.
        if (!memory_)
            return E_OUTOFMEMORY;
        for (MediaSample* s : all_)
            delete s;
        all_.clear();
        free_.clear();
        for (int i = 0; i < props_.cBuffers; ++i) {
            auto* s = new MediaSample(this, memory_ + stride * size_t(i) + size_t(props_.cbPrefix),
                                      props_.cbBuffer);
            all_.push_back(s);
            free_.push_back(s);
        }
    }
    committed_ = true;
    return S_OK;
}

HRESULT MemAllocator::Decommit() {
    {
        std::lock_guard lock(mutex_);
        if (!committed_)
            return S_OK;
        committed_ = false;
        if (free_.size() == all_.size())
            freeBuffersLocked();
        else
            decommitPending_ = true;
    }
    // All waiters must wake, since each has to see committed_ false and give up.
    freed_.notify_all();
    return S_OK;
}

bool MemAllocator::isCommitted() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

HRESULT MemAllocator::GetBuffer(RefPtr<MediaSample>* sample, const ReferenceTime*,
                                const ReferenceTime*, uint32_t flags) {
    if (!sample)
        return E_POINTER;
    std::unique_lock lock(mutex_);
    // Both conditions are tested again after every wake-up, as another caller may have taken the
    // sample or the pool may have been decommitted.
    for (;;) {
        if (!committed_)
            return VFW_E_NOT_COMMITTED;
        if (!free_.empty())
            break;
        if (flags & AM_GBF_NOWAIT)
            return VFW_E_TIMEOUT;
        freed_.wait(lock);
    }
    // The sample returned last goes out first.
    MediaSample* s = free_.back();
    free_.pop_back();
    s->resetProperties();
    s->resetRefCount(1);
    // Unlocked before the assignment below, which may drop a sample the caller's pointer still
    // held and so enter returnSample, which takes this same mutex.
    lock.unlock();
    addRef();  // a sample that is out keeps its allocator alive
    *sample = RefPtr<MediaSample>::adopt(s);
    return S_OK;
}

int MemAllocator::outstanding() const {
    std::lock_guard lock(mutex_);
    return int(all_.size() - free_.size());
}

void MemAllocator::returnSample(MediaSample* sample) {
    {
        std::lock_guard lock(mutex_);
        sample->mediaType_.reset();
        free_.push_back(sample);
        // The last sample home after a Decommit frees the block, and this deletes the sample
        // itself.
        if (decommitPending_ && free_.size() == all_.size())
            freeBuffersLocked();
    }
    freed_.notify_one();
    // Gives back the reference taken in GetBuffer. It must come last and outside the lock, because
    // it may destroy the allocator together with its mutex.
    release();
}

// The caller holds mutex_. Does nothing while a sample is out; otherwise the null memory_ makes
// the next Commit allocate afresh.
void MemAllocator::freeBuffersLocked() {
    if (free_.size() != all_.size())
        return;
    for (MediaSample* s : all_)
        delete s;
    all_.clear();
    free_.clear();
    std::free(memory_);
    memory_ = nullptr;
    decommitPending_ = false;
}

}  // namespace tessaly
