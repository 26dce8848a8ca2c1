/*
 * Builds one Notify method call on the session bus from the stored name and icon plus the given
 * texts, and sends it without waiting for a reply.
 */
#include "platform/DesktopNotifier.h"

#include <QStringList>
#include <QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace tessaly {

DesktopNotifier::DesktopNotifier(QString applicationName, QString iconName, QObject* parent)
    : QObject(parent),
      applicationName_(std::move(applicationName)),
      iconName_(std::move(iconName)) {}

bool DesktopNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Arguments are marshalled by their C++ type, so the uint and int casts matter for the
    // signature. An id of 0 replaces no earlier notice, and -1 leaves the expiry to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as, hints a{sv},
    //        expire_timeout i)
    call << applicationName_ << QVariant::fromValue(uint(0)) << iconName_ << summary << body
         << QStringList() << QVariantMap() << int(-1);
    return bus.send(call);
}

}  // namespace tessaly
