/*
 * Answers HTTP requests from a table of routes, driven by Qt signals on the thread that runs the
 * test's event loop. A new connection is wired to onReadable, which gathers bytes until the
 * headers are complete, records the path and passes it to answer. That sends the route's body
 * whole or in part, and for a held route parks the remainder until release. Routes must be set
 * before the request arrives, and the event loop must run for anything to be sent.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tessaly::test {

TestHttpServer::TestHttpServer() : server_(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port, so several servers can run side by side; base() and
    // port() report the one chosen.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

// Sockets delete themselves after disconnecting, which turns their QPointer null, so only those
// still alive are aborted. This also ends stalled connections, which nothing else here closes.
TestHttpServer::~TestHttpServer() {
    for (const QPointer<QTcpSocket>& socket : open_)
        if (socket)
            socket->abort();
}

QString TestHttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 TestHttpServer::port() const {
    return server_->serverPort();
}

void TestHttpServer::serve(const QString& path, const QByteArray& body, Mode mode,
                           qint64 partBytes) {
    routes_[path] = Route{200, "OK", body, mode, partBytes, true};
}

void TestHttpServer::serveWithoutLength(const QString& path, const QByteArray& body, Mode mode,
                                        qint64 partBytes) {
    routes_[path] = Route{200, "OK", body, mode, partBytes, false};
}

void TestHttpServer::serveStatus(const QString& path, int status, const QByteArray& reason) {
    routes_[path] = Route{status, reason, "<html>" + reason + "</html>", Mode::Whole, 0, true};
}

void TestHttpServer::remove(const QString& path) {
    routes_.remove(path);
}

void TestHttpServer::release() {
    // The list is emptied before anything is written, so a second release() does not send the same
    // remainder again.
    QList<Held> held = std::move(held_);
    held_.clear();
    for (Held& h : held) {
        // The client may have given up while its answer was held, and then the socket is already
        // gone.
        if (!h.socket)
            continue;
        h.socket->write(h.rest);
        h.socket->disconnectFromHost();
    }
}

void TestHttpServer::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        open_.append(socket);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadable(QTcpSocket* socket) {
    // A request can arrive in several pieces, so the bytes seen so far are kept on the socket
    // itself between signals.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // The blank line ends the headers. The "answered" mark keeps later bytes on the same
    // connection from causing a second answer or a second entry in requests_.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // "GET /path HTTP/1.1"
    QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    QString path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
    requests_.append(path);
    answer(socket, path);
}

void TestHttpServer::answer(QTcpSocket* socket, const QString& path) {
    // The route is copied, so changing or removing it later does not affect an answer already
    // held.
    Route route = routes_.value(
        path, Route{404, "Not Found", "<html>Not Found</html>", Mode::Whole, 0, true});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + route.reason + "\r\n";
    if (route.withLength)
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (route.mode == Mode::Whole) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(route.body.left(route.partBytes));
    // Pushes the first part out now, so that the client gets it before the silence, the cut or the
    // release.
    socket->flush();
    switch (route.mode) {
        case Mode::Stall:
            break;
        case Mode::Cut:
            socket->disconnectFromHost();
            break;
        case Mode::Hold:
            // With a body of 10 bytes and partBytes 4, 4 bytes have gone out and the other 6 wait
            // here, while Content-Length already said 10.
            held_.append(Held{socket, route.body.mid(route.partBytes)});
            break;
        case Mode::Whole:
            break;
    }
}

}  // namespace tessaly::test
