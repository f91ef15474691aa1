#pragma once

#include "features/discovery/logic/presence_datagram.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tarnquill {

class DiscoveryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct DiscoveryServiceOptions
{
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 port = 45454;
    // Where announcements go, on `port`. Empty: the addresses of the local networks.
    std::function<QList<QHostAddress>()> targets;
    // Port announcements are sent to; 0: `port`.
    quint16 announcePort = 0;
    std::chrono::milliseconds period{3000};
};

// Makes this device visible on the local network and hears the others: a presence
// datagram every 3 s to broadcast, two multicast groups and each local /24, and a direct
// answer to every peer heard. One instance per start; the controller makes a new one.
class DiscoveryService : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 45454;

    using Options = DiscoveryServiceOptions;

    DiscoveryService(QString deviceId, std::function<void(const DiscoveredDevice &)> onDeviceFound,
                     Options options = {}, QObject *parent = nullptr);
    ~DiscoveryService() override;

    // Binds and starts announcing (the first one after one period). Throws DiscoveryError.
    void start(const QString &name);
    void stop();
    bool isRunning() const { return _socket != nullptr; }
    quint16 boundPort() const { return _socket ? _socket->localPort() : 0; }

    // Announcement fields; each takes effect from the next datagram.
    void setUsername(const QString &name) { _announcement.username = name; }
    void setFtp(std::optional<int> port, std::optional<QString> user, std::optional<QString> pass);
    void setAuthToken(std::optional<QString> token) { _announcement.authToken = std::move(token); }
    const presence::Announcement &announcement() const { return _announcement; }

    // Sends one announcement now (the timer does this every period).
    void announce();

private:
    void _readDatagrams();
    void _safeSend(const QByteArray &datagram, const QHostAddress &address, quint16 port);

    presence::Announcement _announcement;
    std::function<void(const DiscoveredDevice &)> _onDeviceFound;
    Options _options;
    std::unique_ptr<QUdpSocket> _socket;
    QList<QHostAddress> _targets;
    QTimer _timer;
};

} // namespace tarnquill
