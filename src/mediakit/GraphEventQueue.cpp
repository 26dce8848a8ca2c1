/*
 * Collects events from a filter graph's filters and hands them out oldest first. notify either
 * queues an event at once or, for EC_COMPLETE during a count, crosses the reporting renderer off
 * pending_ and queues one event when that list runs empty. One mutex guards all state, and the
 * application's callback is copied under it and called after it is released. A count begins with
 * startCompletion, and completion also needs stream events to be open.
 */
#include "mediakit/GraphEventQueue.h"

#include <algorithm>
#include <chrono>

#include "mediakit/EventCodes.h"
#include "mediakit/Filter.h"

namespace tessaly {

namespace {
bool isStreamEvent(long code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED ||
           code == EC_STREAM_ERROR_STILLPLAYING || code == EC_ERROR_STILLPLAYING;
}
}  // namespace

void GraphEventQueue::notify(long code, intptr_t param1, intptr_t param2) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (isStreamEvent(code) && !streamEventsOpen_)
            return;
        // With two renderers counted, the first report only shortens pending_ and returns
        // silently; the second empties it and queues the single event.
        if (code == EC_COMPLETE && counting_) {
            // param2 is the reporting renderer; reports from others, and repeats, are ignored.
            auto it =
                std::find(pending_.begin(), pending_.end(), reinterpret_cast<IBaseFilter*>(param2));
            if (it == pending_.end())
                return;
            pending_.erase(it);
            if (!completeIfDoneLocked())
                return;
            callback = callback_;
        } else {
            callback = queueLocked(code, param1, param2);
        }
    }
    if (callback)
        callback();
}

bool GraphEventQueue::completeIfDoneLocked() {
    // completed_ limits a count to one EC_COMPLETE, whether the last renderer reported or was
    // forgotten.
    if (!counting_ || completed_ || !pending_.empty() || !streamEventsOpen_)
        return false;
    completed_ = true;
    events_.push_back({EC_COMPLETE, S_OK, 0});
    arrived_.notify_all();
    return true;
}

std::function<void()> GraphEventQueue::queueLocked(long code, intptr_t param1, intptr_t param2) {
    events_.push_back({code, param1, param2});
    arrived_.notify_all();
    return callback_;
}

HRESULT GraphEventQueue::getEvent(long* code, intptr_t* param1, intptr_t* param2,
                                  uint32_t timeoutMs) {
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and against another reader taking the event
    // first.
    auto ready = [this] { return !events_.empty(); };
    if (timeoutMs == kInfinite)
        arrived_.wait(lock, ready);
    else if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    Event event = events_.front();
    events_.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

void GraphEventQueue::setCallback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

void GraphEventQueue::startCompletion(const std::vector<IBaseFilter*>& renderers) {
    std::lock_guard lock(mutex_);
    pending_ = renderers;
    // An empty list turns counting off, so notify then queues EC_COMPLETE unchanged, with its own
    // parameters.
    counting_ = !renderers.empty();
    completed_ = false;
}

void GraphEventQueue::forgetRenderer(IBaseFilter* renderer) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(pending_.begin(), pending_.end(), renderer);
        if (it == pending_.end())
            return;
        pending_.erase(it);
        if (completeIfDoneLocked())
            callback = callback_;
    }
    if (callback)
        callback();
}

void GraphEventQueue::setStreamEventsOpen(bool open) {
    std::lock_guard lock(mutex_);
    streamEventsOpen_ = open;
}

void GraphEventQueue::clear() {
    // Leaves pending_ and completed_ alone, so a cleared EC_COMPLETE is not queued again within
    // the same count.
    std::lock_guard lock(mutex_);
    events_.clear();
}

}  // namespace tessaly
