/*
 * Events go into one vector under mutex_, and both waits search that history from its start, so an
 * event that came before the call counts too.
 */
#include "support/EventRecorder.h"

namespace tessaly::test {

HRESULT EventRecorder::Notify(long code, intptr_t param1, intptr_t param2) {
    std::lock_guard lock(mutex_);
    events_.push_back({code, param1, param2});
    // Waiters may be after different codes, so they are all woken and each checks for its own.
    changed_.notify_all();
    return S_OK;
}

std::optional<RecordedEvent> EventRecorder::waitFor(long code, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<RecordedEvent> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& e : events_) {
            if (e.code == code) {
                found = e;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool EventRecorder::waitForCount(long code, size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return countLocked(code) >= count; });
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

size_t EventRecorder::count(long code) const {
    std::lock_guard lock(mutex_);
    return countLocked(code);
}

// The caller must hold mutex_. It is not recursive, so the predicate in waitForCount(), which runs
// with it held, uses this and not count().
size_t EventRecorder::countLocked(long code) const {
    size_t n = 0;
    for (const auto& e : events_)
        n += e.code == code;
    return n;
}

}  // namespace tessaly::test
