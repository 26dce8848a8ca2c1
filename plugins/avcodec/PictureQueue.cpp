/*
 * Passes samples from a producing thread to a delivery thread through a ring guarded by one mutex.
 * push() fills the slot after the last queued item, run() takes items from the head and calls the
 * pin unlocked, and a single condition variable announces each change of state. Closing, flushing
 * and a kept result all take effect through refusal(), which the waiting calls consult.
 */
#include "avcodec/PictureQueue.h"

#include <system_error>

#include "mediakit/BasePin.h"

namespace tessaly {

PictureQueue::~PictureQueue() {
    stop();
}

bool PictureQueue::start(BaseOutputPin* pin, size_t capacity) {
    // Joins a thread from an earlier start, since assigning to a joinable std::thread would end
    // the program.
    stop();
    std::lock_guard lock(mutex_);
    pin_ = pin;
    if (ring_.size() != std::max<size_t>(capacity, 1)) {
        ring_.clear();
        ring_.resize(std::max<size_t>(capacity, 1));
    }
    head_ = count_ = 0;
    busy_ = quit_ = flushing_ = false;
    result_ = S_OK;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    open_ = true;
    return true;
}

void PictureQueue::close() {
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        dropQueued();
    }
    changed_.notify_all();
}

void PictureQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        quit_ = true;
        dropQueued();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// The order matters: a closed queue answers VFW_E_WRONG_STATE even during a flush, and a flush
// hides the kept result.
HRESULT PictureQueue::refusal() const {
    if (!open_)
        return VFW_E_WRONG_STATE;
    if (flushing_)
        return S_FALSE;
    return result_;
}

HRESULT PictureQueue::push(MediaSample* sample) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return refusal() != S_OK || count_ < ring_.size(); });
    if (HRESULT hr = refusal(); hr != S_OK)
        return hr;
    // With 3 slots, head 2 and 2 items queued, the new one goes to slot (2 + 2) % 3 = 1.
    ring_[(head_ + count_) % ring_.size()] = RefPtr<MediaSample>(sample);
    ++count_;
    lock.unlock();
    changed_.notify_all();
    return S_OK;
}

HRESULT PictureQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !open_ || flushing_ || (count_ == 0 && !busy_); });
    return refusal();
}

void PictureQueue::beginFlush() {
    {
        std::lock_guard lock(mutex_);
        flushing_ = true;
        dropQueued();
    }
    changed_.notify_all();
}

void PictureQueue::endFlush() {
    std::unique_lock lock(mutex_);
    // Waiting for the item in delivery keeps its late answer from being stored as a result after
    // the flush is cleared.
    changed_.wait(lock, [&] { return !busy_; });
    dropQueued();
    flushing_ = false;
    result_ = S_OK;
}

void PictureQueue::dropQueued() {
    for (; count_ > 0; --count_) {
        ring_[head_] = nullptr;
        head_ = (head_ + 1) % ring_.size();
    }
}

void PictureQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || count_ > 0; });
        if (quit_)
            return;
        // current_ is null here, so the swap also empties the slot.
        std::swap(current_, ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        --count_;
        // Set under the same lock that lowers count_, so waitIdle() cannot mistake the item being
        // delivered for an idle queue.
        busy_ = true;
        lock.unlock();
        changed_.notify_all();  // room for the next item

        HRESULT hr = pin_->Deliver(current_.get());
        current_ = nullptr;  // the buffer goes back to the allocator

        lock.lock();
        busy_ = false;
        // Answers that arrive during a flush or after closing are ignored, and only the first one
        // other than S_OK is kept.
        if (hr != S_OK && result_ == S_OK && !flushing_ && open_) {
            result_ = hr;
            dropQueued();
        }
        changed_.notify_all();
    }
}

}  // namespace tessaly
