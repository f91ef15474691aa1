#pragma once

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarnquill::test {

// A loopback HTTP server with one fixed answer: it notes each request line and replies
// with `status` and a short body, or, with status 0, reads the request and never answers.
class CannedHttpServer : public QObject
{
public:
    explicit CannedHttpServer(int status) : _status(status)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _read(socket); });
            }
        });
    }

    quint16 port() const { return _server.serverPort(); }
    const QStringList &requests() const { return _requests; }

private:
    void _read(QTcpSocket *socket)
    {
        QByteArray &head = _heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        _requests.append(QString::fromLatin1(head.left(head.indexOf("\r\n"))));
        head.clear();
        if (_status == 0)
            return;
        const QByteArray body = "<html>canned</html>";
        socket->write("HTTP/1.1 " + QByteArray::number(_status) + " Canned\r\nContent-Type: text/html\r\n" +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    int _status;
    QTcpServer _server;
    QStringList _requests;
    QHash<QTcpSocket *, QByteArray> _heads;
};

} // namespace tarnquill::test
