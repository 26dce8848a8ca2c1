#include "app/StoreRecoveryNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <mutex>

#include "platform/UserRegistry.h"
#include "resources/StringTable.h"

namespace tessaly {

struct StoreRecoveryNotice::State {
    mutable std::mutex mutex;
    QStringList pending;       // guarded by mutex
    bool windowKnown = false;  // guarded by mutex
    QPointer<QWidget> window;  // the application's thread only
    bool showing = false;      // the application's thread only

    // Shows what is pending, in order; a box opened meanwhile (its own event loop runs) leaves
    // the rest to the call already showing.
    void show() {
        if (showing)
            return;
        showing = true;
        for (;;) {
            QString text;
            {
                std::lock_guard lock(mutex);
                if (pending.isEmpty())
                    break;
                text = pending.takeFirst();
            }
            QMessageBox::warning(window, loadString(sid::kApplicationTitle), text);
        }
        showing = false;
    }

    // Has show() run on the application's thread at its next turn.
    static void post(const std::shared_ptr<State>& state) {
        QMetaObject::invokeMethod(
            qApp,
            [weak = std::weak_ptr<State>(state)] {
                if (auto s = weak.lock())
                    s->show();
            },
            Qt::QueuedConnection);
    }
};

StoreRecoveryNotice::StoreRecoveryNotice() : state_(std::make_shared<State>()) {
    UserRegistry::setRecoveryHandler(
        [weak = std::weak_ptr<State>(state_)](const StoreRecovery& recovery) {
            auto s = weak.lock();
            if (!s)
                return;
            bool post = false;
            {
                std::lock_guard lock(s->mutex);
                s->pending << QString::fromStdString(storeRecoveryMessage(recovery));
                post = s->windowKnown;
            }
            if (post)
                State::post(s);
        });
}

StoreRecoveryNotice::~StoreRecoveryNotice() {
    UserRegistry::setRecoveryHandler({});
}

void StoreRecoveryNotice::showOver(QWidget* window) {
    state_->window = window;
    {
        std::lock_guard lock(state_->mutex);
        state_->windowKnown = true;
    }
    State::post(state_);
}

QStringList StoreRecoveryNotice::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

}  // namespace tessaly
