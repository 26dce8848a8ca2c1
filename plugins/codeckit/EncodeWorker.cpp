/*
 * A bounded ring joins the submitting thread to one worker thread, with mutex_ guarding the
 * indexes, flags and kept codes. Frames enter at head_ + count_, leave at head_ and are encoded
 * from current_ with the lock released. changed_ serves every wait, so it is signalled with
 * notify_all and each waiter tests its own condition again.
 */
#include "codeckit/EncodeWorker.h"

#include <system_error>

namespace tessaly {

EncodeWorker::EncodeWorker(Encode encode) : encode_(std::move(encode)) {}

EncodeWorker::~EncodeWorker() {
    stop();
}

bool EncodeWorker::start(size_t capacity) {
    stop();
    std::lock_guard lock(mutex_);
    ring_.clear();
    for (size_t i = 0; i < std::max<size_t>(capacity, 1); ++i) {
        ring_.emplace_back(av_frame_alloc());
        if (!ring_.back())
            return false;
    }
    if (!current_)
        current_.reset(av_frame_alloc());
    if (!current_)
        return false;
    head_ = count_ = 0;
    // stop() above left quit_ true; it must be false before run() first looks at it, or the new
    // thread would return at once.
    busy_ = quit_ = false;
    result_ = refusal_ = S_OK;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    started_ = true;
    return true;
}

void EncodeWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        started_ = false;
        dropQueued();
    }
    // The lock is released by now because run() needs it to see quit_ and return; joining under it
    // would deadlock.
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

HRESULT EncodeWorker::submit(AVFrame* frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return !started_ || refusal_ != S_OK || result_ != S_OK || count_ < ring_.size();
    });
    if (!started_)
        return VFW_E_WRONG_STATE;
    if (refusal_ != S_OK)
        return refusal_;
    if (result_ != S_OK)
        return result_;
    // The first free slot, wrapping round: with 3 slots, head_ 2 and count_ 2 it is slot 1.
    AVFrame* slot = ring_[(head_ + count_) % ring_.size()].get();
    if (av_frame_ref(slot, frame) < 0)
        return E_OUTOFMEMORY;
    ++count_;
    lock.unlock();
    changed_.notify_all();
    return S_OK;
}

HRESULT EncodeWorker::waitIdle() {
    std::unique_lock lock(mutex_);
    // A kept result needs no test of its own, since keeping one empties the queue with busy_
    // already false.
    changed_.wait(lock, [&] { return !started_ || refusal_ != S_OK || (count_ == 0 && !busy_); });
    if (!started_)
        return VFW_E_WRONG_STATE;
    return refusal_ != S_OK ? refusal_ : result_;
}

void EncodeWorker::refuse(HRESULT code) {
    {
        std::lock_guard lock(mutex_);
        refusal_ = code;
        dropQueued();
    }
    changed_.notify_all();
}

void EncodeWorker::resume() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    dropQueued();
    refusal_ = result_ = S_OK;
}

void EncodeWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || count_ > 0; });
        if (quit_)
            return;
        // Moving the reference empties the slot, so submit() can fill it while encode_ still works
        // on current_.
        av_frame_move_ref(current_.get(), ring_[head_].get());
        head_ = (head_ + 1) % ring_.size();
        --count_;
        busy_ = true;
        lock.unlock();
        changed_.notify_all();  // room for the next frame
        HRESULT hr = encode_(current_.get());
        av_frame_unref(current_.get());
        lock.lock();
        busy_ = false;
        // An answer that arrives after refuse() is not kept.
        if (hr != S_OK && result_ == S_OK && refusal_ == S_OK) {
            result_ = hr;
            dropQueued();
        }
        changed_.notify_all();
    }
}

void EncodeWorker::dropQueued() {
    for (; count_ > 0; --count_) {
        av_frame_unref(ring_[head_].get());
        head_ = (head_ + 1) % ring_.size();
    }
}

}  // namespace tessaly
