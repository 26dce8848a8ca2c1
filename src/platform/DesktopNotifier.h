// DesktopNotifier: shows a message in the desktop's notification area through the freedesktop
// notification service (org.freedesktop.Notifications.Notify on the session bus).
//
// Fire and forget: the call is asynchronous and its answer is not waited for; without a session
// bus or a notification service nothing happens. The session bus is the one
// DBUS_SESSION_BUS_ADDRESS names.
//
// Thread: the thread of the event loop it lives in.
#pragma once

#include <QObject>
#include <QString>

namespace tessaly {

class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    // `applicationName` and `iconName` (an icon theme name or a file path) go with every notice.
    DesktopNotifier(QString applicationName, QString iconName, QObject* parent = nullptr);

    // Sends one notice with the server's default expiry. Returns false when no session bus is
    // reachable (nothing was sent).
    bool notify(const QString& summary, const QString& body);

  private:
    QString applicationName_;
    QString iconName_;
};

}  // namespace tessaly
