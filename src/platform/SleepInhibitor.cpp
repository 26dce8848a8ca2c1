/*
 * Holds a systemd-logind sleep lock, which lasts as long as its file descriptor stays open.
 * acquire() sends the request without waiting, onReply() stores the descriptor and release() lets
 * it go. wanted_ records the latest wish, so a release that overtakes the reply still wins.
 */
#include "platform/SleepInhibitor.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace tessaly {

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::acquire() {
    wanted_ = true;
    // While a request is pending no second one is sent; after acquire, release, acquire the single
    // reply still finds wanted_ true.
    if (held() || requestPending_)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // The lock arrives as a descriptor, which a connection without descriptor passing cannot
    // deliver.
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("block");
    requestPending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::onReply);
}

void SleepInhibitor::onReply(QDBusPendingCallWatcher* watcher) {
    // Deletion is deferred because this slot runs inside the watcher's own signal.
    watcher->deleteLater();
    requestPending_ = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError() || !reply.value().isValid())
        return;
    if (!wanted_)
        return;  // released while the request was on its way: the reply's copy closes here
    lock_ = reply.value();
    emit heldChanged(true);
}

void SleepInhibitor::release() {
    wanted_ = false;
    if (!held())
        return;
    lock_ = QDBusUnixFileDescriptor();
    emit heldChanged(false);
}

}  // namespace tessaly
