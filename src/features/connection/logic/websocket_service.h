#pragma once

#include "features/connection/logic/protocol/packet.h"

#include <QHostAddress>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tarnquill {

// The WebSocket entry to the session: clients that present the web portal's token may
// send packets (binary messages as framed packets, text messages as JSON objects), which
// go to the session controller. Nothing is ever sent back on this channel.
class WebSocketService : public QObject
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(QWebSocket *)> onClientConnected;
        std::function<void(const Packet &, QWebSocket *)> onPacket;
        std::function<void(QWebSocket *)> onClientDisconnected;
    };
    using TokenSource = std::function<std::optional<QString>()>;

    WebSocketService(quint16 port, TokenSource token, Callbacks callbacks,
                     QHostAddress address = QHostAddress::AnyIPv4, QObject *parent = nullptr);
    ~WebSocketService() override;

    // Throws std::runtime_error when the port cannot be bound.
    void startServer();
    void stop();

    bool isRunning() const;
    quint16 serverPort() const;
    std::size_t clientCount() const { return _clients.size(); }

private:
    void _accept();
    void _inspectUpgrade(QTcpSocket *socket);
    void _adopt();
    void _message(QWebSocket *client, const QByteArray &bytes, bool isText);
    void _drop(QWebSocket *client);

    quint16 _port;
    TokenSource _token;
    Callbacks _callbacks;
    QHostAddress _address;
    std::unique_ptr<QTcpServer> _listener;
    std::unique_ptr<QWebSocketServer> _upgrader;
    std::set<QWebSocket *> _clients;
    // Accepted sockets whose upgrade request has not been judged yet.
    std::set<QTcpSocket *> _inspecting;
};

} // namespace tarnquill
