/*
 * Moves items from producer threads to one delivery thread through a bounded deque. Producers
 * enter by enqueue, and run() takes items from the front and calls the pin with the lock released,
 * so a slow delivery doesn't block the other methods. The one condition variable serves producers
 * waiting for room, the thread waiting for work and EndFlush waiting for idleness, which is why
 * changes are announced with notify_all.
 */
#include "mediakit/OutputQueue.h"

#include "mediakit/BasePin.h"

namespace tessaly {

// A capacity of 0 becomes 1, as otherwise producers would wait for room that never comes.
OutputQueue::OutputQueue(BaseOutputPin* pin, size_t capacity, std::function<void(HRESULT)> onError)
    : pin_(pin), capacity_(capacity ? capacity : 1), onError_(std::move(onError)) {}

OutputQueue::~OutputQueue() {
    stop();
}

void OutputQueue::start() {
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    running_ = true;
    flushing_ = false;
    result_ = S_OK;
    errorReported_ = false;
    thread_ = std::thread([this] { run(); });
}

void OutputQueue::stop() {
    std::thread joining;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        items_.clear();
        // The thread is moved out so that it can be joined without the lock, which run() needs in
        // order to see running_ false and leave. A second stop() finds nothing to join.
        joining = std::move(thread_);
    }
    changed_.notify_all();
    if (joining.joinable())
        joining.join();
}

HRESULT OutputQueue::enqueue(Item item) {
    std::unique_lock lock(mutex_);
    // A kept failure doesn't end this wait, but run() goes on removing items without delivering
    // them, so room still appears.
    changed_.wait(lock, [this] { return !running_ || flushing_ || items_.size() < capacity_; });
    if (!running_)
        return VFW_E_WRONG_STATE;
    if (flushing_)
        return S_FALSE;
    if (result_ != S_OK)
        return result_;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return S_OK;
}

HRESULT OutputQueue::Receive(MediaSample* sample) {
    return enqueue(Item{Kind::Sample, RefPtr<MediaSample>(sample)});
}

HRESULT OutputQueue::EndOfStream() {
    return enqueue(Item{Kind::EndOfStream, nullptr});
}

HRESULT OutputQueue::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return enqueue(Item{Kind::NewSegment, nullptr, start, stop, rate});
}

HRESULT OutputQueue::BeginFlush() {
    {
        std::lock_guard lock(mutex_);
        // Set before the pin is called, so that the result of the delivery being interrupted is
        // not kept.
        flushing_ = true;
        items_.clear();
    }
    changed_.notify_all();
    // Passed on at once: a downstream filter blocked in Receive returns from it.
    return pin_->DeliverBeginFlush();
}

HRESULT OutputQueue::EndFlush() {
    {
        std::unique_lock lock(mutex_);
        // A delivery still under way must end while flushing_ is set; otherwise its late result
        // could be stored after the reset below and block the new data.
        changed_.wait(lock, [this] { return !busy_; });
        flushing_ = false;
        result_ = S_OK;
        errorReported_ = false;
    }
    changed_.notify_all();
    return pin_->DeliverEndFlush();
}

HRESULT OutputQueue::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

size_t OutputQueue::queued() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void OutputQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !running_ || !items_.empty(); });
        if (!running_)
            return;
        Item item = std::move(items_.front());
        items_.pop_front();
        busy_ = true;
        changed_.notify_all();  // room in the queue
        // Decided under the lock; an item refused here is dropped, not put back.
        bool deliver = result_ == S_OK && !flushing_;
        lock.unlock();

        HRESULT hr = S_OK;
        if (deliver) {
            switch (item.kind) {
                case Kind::Sample:
                    hr = pin_->Deliver(item.sample.get());
                    break;
                case Kind::EndOfStream:
                    hr = pin_->DeliverEndOfStream();
                    break;
                case Kind::NewSegment:
                    hr = pin_->DeliverNewSegment(item.start, item.stop, item.rate);
                    break;
            }
        }
        // Released before busy_ clears, so the thread holds no sample once EndFlush goes on.
        item.sample = nullptr;

        bool report = false;
        lock.lock();
        busy_ = false;
        // Only sample results are kept; those of the other two kinds are ignored. S_FALSE is kept
        // too but isn't reported, as it is no failure code.
        if (deliver && hr != S_OK && item.kind == Kind::Sample && !flushing_) {
            if (result_ == S_OK)
                result_ = hr;
            if (failed(hr) && !errorReported_) {
                errorReported_ = true;
                report = true;
            }
        }
        changed_.notify_all();
        if (report && onError_) {
            // Unlocked so that the callback may call result() or queued(). It must not call
            // stop(), which would join the very thread it runs on.
            lock.unlock();
            onError_(hr);
            lock.lock();
        }
    }
}

}  // namespace tessaly
