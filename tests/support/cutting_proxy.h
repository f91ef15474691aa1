#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace tarnquill::test {

// A TCP relay on loopback that can break the first connection it carries after a number
// of bytes from the client, the way a dropped Wi-Fi link would. It counts what each
// connection carried from the client towards the target.
class CuttingProxy : public QObject
{
public:
    CuttingProxy(quint16 targetPort, qint64 cutAfterBytes) : _target(targetPort), _cutAfter(cutAfterBytes)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = _server.nextPendingConnection())
                _relay(client);
        });
    }

    quint16 port() const { return _server.serverPort(); }
    // Bytes each connection carried from the client, in order of arrival.
    const std::vector<qint64> &forwarded() const { return _forwarded; }
    bool hasCut() const { return _cut; }

private:
    void _relay(QTcpSocket *client)
    {
        client->setParent(this);
        auto *upstream = new QTcpSocket(this);
        const std::size_t index = _forwarded.size();
        _forwarded.push_back(0);
        const bool mayCut = index == 0 && _cutAfter > 0;
        QPointer<QTcpSocket> c(client), u(upstream);
        auto cut = [c, u] {
            if (c)
                c->abort();
            if (u)
                u->abort();
        };
        QObject::connect(client, &QIODevice::readyRead, this, [this, c, u, index, mayCut, cut] {
            if (!c || !u)
                return;
            const QByteArray bytes = c->readAll();
            if (mayCut && !_cut && _forwarded[index] + bytes.size() > _cutAfter) {
                const qint64 allowed = _cutAfter - _forwarded[index];
                u->write(bytes.left(allowed));
                _forwarded[index] += allowed;
                _cut = true;
                u->flush();
                cut();
                return;
            }
            _forwarded[index] += bytes.size();
            u->write(bytes);
        });
        QObject::connect(upstream, &QIODevice::readyRead, this, [c, u] {
            if (c && u)
                c->write(u->readAll());
        });
        QObject::connect(client, &QAbstractSocket::disconnected, this, [u] {
            if (u)
                u->disconnectFromHost();
        });
        QObject::connect(upstream, &QAbstractSocket::disconnected, this, [c] {
            if (c)
                c->disconnectFromHost();
        });
        // Bytes sent before the upstream connects wait in its write buffer.
        upstream->connectToHost(QHostAddress::LocalHost, _target);
    }

    QTcpServer _server;
    quint16 _target;
    qint64 _cutAfter;
    bool _cut = false;
    std::vector<qint64> _forwarded;
};

} // namespace tarnquill::test
