#pragma once

#include "features/transfer/logic/portal_connection.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tarnquill {

// The web portal: an HTTP server from which a browser that knows the token uploads files
// into the receive folder. Any number of connections, each with keep-alive, each upload
// streamed to disk as it arrives.
class HttpServerService : public QObject
{
    Q_OBJECT
public:
    HttpServerService(PortalSettings settings, quint16 port, QHostAddress address = QHostAddress::AnyIPv4,
                      QObject *parent = nullptr);
    ~HttpServerService() override;

    // Binds and serves; does nothing when already serving. Throws std::runtime_error when
    // the port cannot be bound.
    void start();
    // Closes the listener and drops every open connection.
    void stop();

    bool isRunning() const;
    // The bound port (useful when constructed with 0), or 0.
    quint16 serverPort() const;
    const PortalSettings &settings() const { return _settings; }

private:
    void _accept();
    void _read(QTcpSocket *socket);

    PortalSettings _settings;
    quint16 _port;
    QHostAddress _address;
    std::unique_ptr<QTcpServer> _server;
    std::map<QTcpSocket *, std::unique_ptr<PortalConnection>> _connections;
};

} // namespace tarnquill
