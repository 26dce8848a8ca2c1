/*
 * Collapses notifications from any thread into one queued call, through a State shared by this
 * object and the functions notifier() returns. The first post raises pending and the queued call
 * lowers it. The mutex guards target and call, which detach clears.
 */
#include "player/QueuedNotifier.h"

#include <atomic>
#include <mutex>

namespace tessaly {

struct QueuedNotifier::State {
    std::mutex mutex;
    QObject* target = nullptr;
    std::function<void()> call;
    std::atomic<bool> pending{false};

    static void post(const std::shared_ptr<State>& self) {
        if (self->pending.exchange(true))
            return;
        std::lock_guard lock(self->mutex);
        if (!self->target)
            return;
        QMetaObject::invokeMethod(
            self->target,
            [self] {
                // Lowered before the call runs, so a notification arriving meanwhile queues
                // another.
                self->pending = false;
                std::function<void()> call;
                {
                    std::lock_guard lock(self->mutex);
                    if (!self->target)
                        return;
                    // Copied so that it runs without the lock; it may then call detach() without
                    // deadlock.
                    call = self->call;
                }
                call();
            },
            Qt::QueuedConnection);
    }
};

QueuedNotifier::QueuedNotifier(QObject* target, std::function<void()> call)
    : state_(std::make_shared<State>()) {
    state_->target = target;
    state_->call = std::move(call);
}

QueuedNotifier::~QueuedNotifier() {
    detach();
}

std::function<void()> QueuedNotifier::notifier() const {
    return [state = state_] { State::post(state); };
}

void QueuedNotifier::detach() {
    std::lock_guard lock(state_->mutex);
    state_->target = nullptr;
    state_->call = nullptr;
}

}  // namespace tessaly
