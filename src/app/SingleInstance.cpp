/*
 * Decides through a lock file whether this process is the first copy, and passes requests between
 * copies over a local socket in the same folder. claim() comes first: it either keeps the lock or
 * acts as the client of the copy that has it. Only the lock's holder may then call listen(), after
 * which onConnection() collects each request, answers it and hands the files to the callback.
 * release() ends both roles and also runs from the destructor.
 */
#include "app/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QUrl>

#include <cstdlib>

namespace tessaly {

namespace {

constexpr char kLockName[] = "tessaly.lock";
constexpr char kSocketName[] = "tessaly.socket";
// Limit of 1 MiB on the text gathered from one connection; beyond it the connection is dropped.
constexpr int kMaxRequestBytes = 1 << 20;

// A folder only this user can enter: created 0700 when missing, refused when it belongs to
// someone else or others may write into it.
bool privateFolder(const QString& path) {
    QByteArray p = QFile::encodeName(path);
    ::mkdir(p.constData(), 0700);
    // The mkdir result is ignored because the folder usually exists already; this check decides.
    // lstat does not follow links, so a link under this name is refused even if it leads to a
    // folder.
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Any permission for group or others is removed: 0755 becomes 0700 and is accepted, and only a
    // failed chmod refuses the folder.
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    release();
}

// The socket closes while the lock is still held. In the other order a new copy could take the
// lock and listen on the same path, and closing here could then remove its socket. A second call
// does nothing.
void SingleInstance::release() {
    if (server_)
        server_->close();
    if (lock_)
        lock_->unlock();
    lock_.reset();
}

QString SingleInstance::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        QString folder = QString::fromLocal8Bit(runtime) + QStringLiteral("/tessaly");
        if (privateFolder(folder))
            return folder;
    }
    // The user id in the name keeps users apart in the shared temporary folder.
    QString folder = QDir::tempPath() + QStringLiteral("/tessaly-%1").arg(::getuid());
    return privateFolder(folder) ? folder : QString();
}

bool SingleInstance::holdsLock() const {
    return lock_ && lock_->isLocked();
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& files, int timeoutMs) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return Outcome::NoAnswer;
    lock_ = std::make_unique<QLockFile>(folder + QLatin1Char('/') + QLatin1String(kLockName));
    lock_->setStaleLockTime(0);  // stale only when its process is gone
    if (lock_->tryLock(0))
        return Outcome::First;
    // Without this reset listen() would still be refused, but a lock object that was never
    // obtained would stay behind.
    lock_.reset();

    QLocalSocket socket;
    socket.connectToServer(folder + QLatin1Char('/') + QLatin1String(kSocketName));
    if (!socket.waitForConnected(timeoutMs))
        return Outcome::NoAnswer;
    QByteArray request = "raise\n";
    // Encoding keeps each path on one line, since a newline in a name becomes %0A: "/a b.avi" is
    // sent as "add %2Fa%20b.avi".
    for (const QString& file : files)
        request += "add " + QUrl::toPercentEncoding(file) + "\n";
    request += "end\n";
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Outcome::NoAnswer;
    QElapsedTimer timer;
    timer.start();
    QByteArray answer;
    while (!answer.contains('\n') && timer.elapsed() < timeoutMs) {
        // Each wait gets only the time left, at least 1 ms, so an answer arriving in pieces cannot
        // stretch the total. Connecting and writing have had their own timeouts before this.
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed()))))
            break;
        answer += socket.readAll();
    }
    return answer.startsWith("ok\n") ? Outcome::OtherRaised : Outcome::NoAnswer;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> onRequest) {
    if (!holdsLock())
        return false;
    onRequest_ = std::move(onRequest);
    const QString path = runtimeFolder() + QLatin1Char('/') + QLatin1String(kSocketName);
    QLocalServer::removeServer(
        path);  // a socket left by a copy that ended badly (we hold the lock)
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return server_->listen(path);
}

void SingleInstance::onConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces. What came so far is kept as a property of its own
            // socket, so simultaneous callers do not mix.
            QByteArray buffered = socket->property("request").toByteArray() + socket->readAll();
            if (buffered.size() > kMaxRequestBytes) {
                socket->abort();
                return;
            }
            if (!buffered.startsWith("raise\n") || !buffered.endsWith("end\n")) {
                socket->setProperty("request", buffered);
                return;
            }
            QStringList files;
            // Splitting also yields "raise", "end" and an empty last piece, which the prefix test
            // skips.
            for (const QByteArray& line : buffered.split('\n'))
                if (line.startsWith("add "))
                    files << QUrl::fromPercentEncoding(line.mid(4));
            socket->setProperty("request", QByteArray());
            // Answered before the callback runs, so slow work there cannot make the waiting copy
            // time out and start on its own.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (onRequest_)
                onRequest_(files);
        });
    }
}

}  // namespace tessaly
