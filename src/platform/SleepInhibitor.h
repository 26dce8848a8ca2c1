// SleepInhibitor: keeps the machine awake while a batch of conversions runs. It takes logind's
// "sleep" inhibitor lock (org.freedesktop.login1.Manager.Inhibit on the system bus, mode "block"),
// which logind hands out as a file descriptor; the lock holds until that descriptor is closed.
//
// The call is made asynchronously, so a slow or absent logind never holds up the window. Without
// a system bus, without logind, or on a bus that cannot pass file descriptors, nothing happens
// and nothing is reported (a desktop without power management loses nothing). The system bus is
// the one DBUS_SYSTEM_BUS_ADDRESS names, else the standard socket.
//
// Ownership: a QObject owned by its parent; the lock is released on destruction. Thread: the
// thread of the event loop it lives in.
#pragma once

#include <QObject>
#include <QString>
#include <QtDBus/QDBusUnixFileDescriptor>

class QDBusPendingCallWatcher;

namespace tessaly {

class SleepInhibitor : public QObject {
    Q_OBJECT

  public:
    // `who` and `why` are shown by the desktop's list of inhibitors ("Tessaly", "Converting
    // videos").
    SleepInhibitor(QString who, QString why, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Wants the lock: asks logind for it unless it is held or already asked for.
    void acquire();
    // Does not want the lock any more: closes it when held; a lock that arrives later for a
    // request still on its way is closed as soon as it comes.
    void release();
    // Takes the lock when `on`, releases it otherwise.
    void setWanted(bool on) { on ? acquire() : release(); }

    bool wanted() const { return wanted_; }
    // Whether logind's descriptor is held now.
    bool held() const { return lock_.isValid(); }

  signals:
    // The lock was taken or released (held() changed).
    void heldChanged(bool held);

  private:
    void onReply(QDBusPendingCallWatcher* watcher);

    QString who_;
    QString why_;
    bool wanted_ = false;
    bool requestPending_ = false;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace tessaly
