/*
 * Runs a TCP listener and gives each accepted socket its own PortalConnection, kept in
 * _connections with the socket as key. _read feeds a socket's bytes to its connection in chunks;
 * it runs on readyRead, right after accept, and once more when the peer disconnects. The
 * connection answers through Output callbacks that reach the socket through a QPointer, so a
 * deleted socket is ignored. stop closes the listener and tears down every connection, and start
 * throws when the port cannot be bound.
 */
#include "features/transfer/logic/http_server_service.h"

#include "core/log.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace tarnquill {

namespace {

// Upper bound for one read, so a large backlog is fed to the connection in 256 KiB pieces.
constexpr qint64 readChunk = 256 * 1024;
// What Qt may hold for one connection before we read it: an upload waits for the disk,
// not for memory.
constexpr qint64 socketReadBuffer = 1024 * 1024;

void log(const QString &message)
{
    logLine(QStringLiteral("HttpServerService"), message);
}

} // namespace

HttpServerService::HttpServerService(PortalSettings settings, quint16 port, QHostAddress address, QObject *parent)
    : QObject(parent), _settings(std::move(settings)), _port(port), _address(std::move(address))
{}

HttpServerService::~HttpServerService()
{
    stop();
}

bool HttpServerService::isRunning() const
{
    return _server && _server->isListening();
}

quint16 HttpServerService::serverPort() const
{
    return isRunning() ? _server->serverPort() : 0;
}

void HttpServerService::start()
{
    if (isRunning())
        return;
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(_address, _port)) {
        const QString error = server->errorString();
        log(QStringLiteral("HTTP Server failed to start: ") + error);
        throw std::runtime_error(error.toStdString());
    }
    connect(server.get(), &QTcpServer::newConnection, this, &HttpServerService::_accept);
    _server = std::move(server);
    log(QStringLiteral("HTTP Server running on port %1").arg(_server->serverPort()));
}

void HttpServerService::stop()
{
    const bool wasRunning = _server != nullptr;
    if (_server)
        _server->close();
    _server.reset();
    // The map is moved out before the loop, so the loop walks a map that later changes to
    // _connections cannot touch.
    auto connections = std::move(_connections);
    _connections.clear();
    for (auto &[socket, connection] : connections) {
        // Disconnecting this service's slots first keeps the queued disconnected handler from
        // reading or erasing a connection that is already gone.
        socket->disconnect(this);
        connection->peerClosed();
        socket->abort();
        socket->deleteLater();
    }
    if (wasRunning)
        log(QStringLiteral("HTTP Server stopped"));
}

void HttpServerService::_accept()
{
    // This loops because one newConnection signal can stand for several waiting sockets.
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        socket->setParent(this);
        // Qt's buffer is capped at 1 MiB. Once it is full Qt stops reading from the socket, which
        // holds back a fast sender until the connection catches up.
        socket->setReadBufferSize(socketReadBuffer);
        QPointer<QTcpSocket> guard(socket);
        PortalConnection::Output output;
        output.write = [guard](const QByteArray &bytes) {
            if (guard)
                guard->write(bytes);
        };
        output.close = [guard] {
            if (guard)
                guard->disconnectFromHost();
        };
        _connections.emplace(socket, std::make_unique<PortalConnection>(_settings, std::move(output)));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
        // Queued: a close can be asked for from inside the session's own handling.
        connect(
            socket, &QTcpSocket::disconnected, this,
            [this, socket] {
            _read(socket); // what arrived with the close still counts
            const auto it = _connections.find(socket);
            if (it != _connections.end()) {
                it->second->peerClosed();
                _connections.erase(it);
            }
            socket->deleteLater();
            },
            Qt::QueuedConnection);
        // Data may have arrived before readyRead was connected, so the socket is read once right
        // away.
        _read(socket);
    }
}

void HttpServerService::_read(QTcpSocket *socket)
{
    const auto it = _connections.find(socket);
    if (it == _connections.end())
        return;
    PortalConnection &connection = *it->second;
    QByteArray chunk;
    // Feeding stops as soon as the connection reports it is closing, and each pass reads at most
    // readChunk bytes.
    while (socket->bytesAvailable() > 0 && !connection.isClosing()) {
        chunk.resize(qsizetype(std::min(socket->bytesAvailable(), readChunk)));
        const qint64 n = socket->read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        connection.feed(chunk.constData(), n);
    }
    // A closing connection's remaining input is of no interest.
    if (connection.isClosing() && socket->bytesAvailable() > 0)
        socket->readAll();
}

} // namespace tarnquill
