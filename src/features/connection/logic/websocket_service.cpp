/*
 * Serves WebSocket clients on its own TCP listener and checks every upgrade request before any
 * handshake takes place. _accept registers new sockets in _inspecting with a timeout.
 * _inspectUpgrade peeks at the HTTP head, refuses bad or unauthorized requests with a plain HTTP
 * response, and passes the rest to a QWebSocketServer that only performs handshakes. _adopt keeps
 * each upgraded client in _clients. _message turns the client's messages into Packets, and _drop
 * removes the client once.
 */
#include "features/connection/logic/websocket_service.h"

#include "core/log.h"
#include "features/transfer/logic/beast_request_head.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <stdexcept>

namespace tarnquill {

namespace {

namespace http = boost::beast::http;

// Also the peek size: a head that does not finish within these bytes is refused.
constexpr qint64 upgradeHeaderLimit = 16 * 1024;
constexpr int upgradeTimeoutMs = 10000;

void log(const QString &message)
{
    logLine(QStringLiteral("WebSocketService"), message);
}

enum class HeadResult { incomplete, invalid, complete };

// Reads the upgrade request's head without taking it off the socket: once it is let in,
// the WebSocket handshake reads the same bytes.
HeadResult peekHead(QTcpSocket *socket, PortalRequestHead &head)
{
    // Peeking leaves the bytes in the socket, and each readyRead parses the whole head again from
    // the start with a fresh parser.
    const QByteArray bytes = socket->peek(upgradeHeaderLimit);
    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::uint32_t(upgradeHeaderLimit));
    boost::beast::error_code ec;
    parser.put(boost::asio::const_buffer(bytes.constData(), std::size_t(bytes.size())), ec);
    // When the parser still needs more after a full 16 KiB peek, the head can never fit, so it is
    // treated as invalid instead of waited on.
    if (ec == http::error::need_more)
        return bytes.size() >= upgradeHeaderLimit ? HeadResult::invalid : HeadResult::incomplete;
    if (ec || !parser.is_header_done())
        return HeadResult::invalid;
    head = portalRequestHead(parser.get());
    return HeadResult::complete;
}

void refuse(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body)
{
    // A minimal HTTP/1.1 response with a plain-text body and Connection: close, followed by a
    // graceful close after it is written.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace

WebSocketService::WebSocketService(quint16 port, TokenSource token, Callbacks callbacks, QHostAddress address,
                                   QObject *parent)
    : QObject(parent), _port(port), _token(std::move(token)), _callbacks(std::move(callbacks)),
      _address(std::move(address))
{}

WebSocketService::~WebSocketService()
{
    stop();
}

bool WebSocketService::isRunning() const
{
    return _listener && _listener->isListening();
}

quint16 WebSocketService::serverPort() const
{
    return isRunning() ? _listener->serverPort() : 0;
}

// Does nothing while the service is already listening. Unlike ConnectionService, a failed listen
// throws, and the failed listener is never stored.
void WebSocketService::startServer()
{
    if (isRunning())
        return;
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(_address, _port)) {
        const QString error = listener->errorString();
        log(QStringLiteral("WebSocket Server failed to start: ") + error);
        throw std::runtime_error(error.toStdString());
    }
    // The upgrader only performs handshakes on sockets we have already let in; it never
    // listens itself.
    _upgrader = std::make_unique<QWebSocketServer>(QStringLiteral("Tarnquill"), QWebSocketServer::NonSecureMode);
    connect(_upgrader.get(), &QWebSocketServer::newConnection, this, &WebSocketService::_adopt);
    connect(listener.get(), &QTcpServer::newConnection, this, &WebSocketService::_accept);
    _listener = std::move(listener);
    log(QStringLiteral("WebSocket Server running on port %1").arg(_listener->serverPort()));
}

void WebSocketService::stop()
{
    auto clients = std::move(_clients);
    _clients.clear();
    // Each client is disconnected from this before abort, so stopping never calls
    // onClientDisconnected. Sockets still under inspection are left as they are.
    for (QWebSocket *client : clients) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    if (_listener)
        _listener->close();
    _listener.reset();
    _upgrader.reset();
}

void WebSocketService::_accept()
{
    while (_listener && _listener->hasPendingConnections()) {
        QTcpSocket *socket = _listener->nextPendingConnection();
        // Until a verdict is reached, the service owns the socket and deletes it on disconnect.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _inspectUpgrade(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _inspecting.erase(socket);
            socket->deleteLater();
        });
        // A client that never finishes its request does not keep a socket forever.
        _inspecting.insert(socket);
        // The timer uses the socket as its context, so it is dropped if the socket goes first. The
        // erase succeeds only while the socket is still being inspected, so a socket that already
        // got a verdict is left alone.
        QTimer::singleShot(upgradeTimeoutMs, socket, [this, socket] {
            if (_inspecting.erase(socket) > 0)
                socket->abort();
        });
        // Checks at once, in case the request bytes are already buffered.
        _inspectUpgrade(socket);
    }
}

void WebSocketService::_inspectUpgrade(QTcpSocket *socket)
{
    // A readyRead with nothing to read leaves the socket waiting.
    if (socket->bytesAvailable() <= 0)
        return;
    PortalRequestHead head;
    switch (peekHead(socket, head)) {
    case HeadResult::incomplete:
        return;
    case HeadResult::invalid:
        // The inspection wiring is removed for either verdict, and from then on the socket deletes
        // itself once it disconnects.
        socket->disconnect(this);
        _inspecting.erase(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        refuse(socket, 400, "Bad Request", "Bad request");
        return;
    case HeadResult::complete:
        break;
    }
    socket->disconnect(this);
    _inspecting.erase(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // With no token source, or a source that returns none, every upgrade is refused.
    const std::optional<QString> token = _token ? _token() : std::nullopt;
    if (!token || !isAuthorizedRequest(head, *token, true)) {
        log(QStringLiteral("Refused an unauthorized WebSocket upgrade"));
        refuse(socket, 403, "Forbidden", "Unauthorized");
        return;
    }
    // The upgrader reads the same buffered head to finish the handshake, then emits newConnection,
    // which reaches _adopt.
    _upgrader->handleConnection(socket);
}

void WebSocketService::_adopt()
{
    while (_upgrader && _upgrader->hasPendingConnections()) {
        QWebSocket *client = _upgrader->nextPendingConnection();
        // The service owns each adopted client until _drop or stop removes it.
        client->setParent(this);
        _clients.insert(client);
        connect(client, &QWebSocket::binaryMessageReceived, this,
                [this, client](const QByteArray &bytes) { _message(client, bytes, false); });
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString &text) { _message(client, text.toUtf8(), true); });
        connect(client, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, client](QAbstractSocket::SocketError) {
            log(QStringLiteral("WebSocket error: ") + client->errorString());
            _drop(client);
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] { _drop(client); });
        // onClientConnected runs only after every signal is connected, so a message that arrives
        // during the callback is still routed.
        if (_callbacks.onClientConnected)
            _callbacks.onClientConnected(client);
    }
}

void WebSocketService::_message(QWebSocket *client, const QByteArray &bytes, bool isText)
{
    // Text frames must hold a JSON object and become a json packet. Binary frames carry a whole
    // packet frame, decoded by fromBytes. Any parse error or exception thrown by onPacket is
    // logged and the message dropped, and the client stays connected.
    try {
        Packet packet;
        if (isText) {
            const auto object = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
            if (!object.is_object())
                throw std::runtime_error("a text message must be a JSON object");
            packet = Packet::fromJson(object);
        } else {
            packet = Packet::fromBytes(bytes);
        }
        if (_callbacks.onPacket)
            _callbacks.onPacket(packet, client);
    } catch (const std::exception &e) {
        log(QStringLiteral("WebSocket message error: ") + QString::fromUtf8(e.what()));
    }
}

void WebSocketService::_drop(QWebSocket *client)
{
    // Both error and disconnected lead here. The erase makes the second call do nothing, so
    // onClientDisconnected fires once for each client.
    if (_clients.erase(client) == 0)
        return;
    client->disconnect(this);
    client->deleteLater();
    if (_callbacks.onClientDisconnected)
        _callbacks.onClientDisconnected(client);
}

} // namespace tarnquill
