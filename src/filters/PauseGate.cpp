/*
 * A flag under one mutex, with a condition variable for the threads that wait for it to be set.
 */
#include "filters/PauseGate.h"

namespace tessaly {

PauseGate& PauseGate::instance() {
    static PauseGate gate;
    return gate;
}

void PauseGate::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // Notified after unlocking, so woken threads need not wait for this one to release mutex_.
    changed_.notify_all();
}

void PauseGate::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

void PauseGate::wait() {
    std::unique_lock lock(mutex_);
    if (set_)
        return;
    ++waiters_;
    // The predicate sends spurious wakeups back to sleep.
    changed_.wait(lock, [this] { return set_; });
    --waiters_;
}

int PauseGate::waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool PauseGate::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

}  // namespace tessaly
