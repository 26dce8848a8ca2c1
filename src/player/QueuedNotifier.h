// QueuedNotifier: turns a notification from any thread into one queued call on a QObject's thread,
// the way a window posts itself a message: while one call is pending, further notifications add
// nothing. detach() (and destruction) stops the calls; a notification racing with it is safe.
//
// notifier() may be handed to code that outlives this object (a graph's notify callback): it keeps
// only a shared state.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace tessaly {

class QueuedNotifier {
  public:
    // `call` runs on `target`'s thread.
    QueuedNotifier(QObject* target, std::function<void()> call);
    ~QueuedNotifier();
    QueuedNotifier(const QueuedNotifier&) = delete;
    QueuedNotifier& operator=(const QueuedNotifier&) = delete;

    // The function to call from any thread.
    std::function<void()> notifier() const;
    // No call runs after this returns (GUI thread), and none is posted any more.
    void detach();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaly
