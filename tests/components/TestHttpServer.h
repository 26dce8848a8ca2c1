// A small HTTP/1.1 server on the loopback address for the download tests, running on the test's
// event loop. Each path answers with a status and a body, sent whole or only in part: stalled
// (the connection stays open, silent), cut (the connection is closed early), or held (the rest
// follows when the test releases it). Every answer closes its connection. Unknown paths answer
// 404.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace tessaly::test {

class TestHttpServer : public QObject {
  public:
    enum class Mode {
        Whole,  // headers and the whole body, then close
        Stall,  // headers (full length) and `partBytes` of the body, then silence
        Cut,    // headers (full length) and `partBytes`, then the connection is closed
        Hold,   // headers and `partBytes`; the rest after release()
    };

    TestHttpServer();
    ~TestHttpServer() override;

    // "http://127.0.0.1:PORT"
    QString base() const;
    quint16 port() const;

    void serve(const QString& path, const QByteArray& body, Mode mode = Mode::Whole,
               qint64 partBytes = 0);
    // No Content-Length: the body ends when the connection closes.
    void serveWithoutLength(const QString& path, const QByteArray& body, Mode mode = Mode::Whole,
                            qint64 partBytes = 0);
    void serveStatus(const QString& path, int status, const QByteArray& reason);
    void remove(const QString& path);
    // Sends the rest of every held answer.
    void release();

    // Paths asked for, in order.
    QStringList requests() const { return requests_; }

  private:
    struct Route {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        Mode mode = Mode::Whole;
        qint64 partBytes = 0;
        bool withLength = true;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };

    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer* server_;
    QMap<QString, Route> routes_;
    QStringList requests_;
    QList<Held> held_;
    QList<QPointer<QTcpSocket>> open_;
};

}  // namespace tessaly::test
