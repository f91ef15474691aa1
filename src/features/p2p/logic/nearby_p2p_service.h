#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnquill {

struct NearbyEvent
{
    enum Kind { error, payloadReceived, connectionEstablished, peerFound, peerLost };
    Kind kind = error;
    QString endpointId;
    // error: the text; connectionEstablished: the peer's address; peerFound: its name.
    QString text;
    QByteArray payload;
};

// The platform's Nearby Connections service, as far as this app uses it.
class NearbyPlatform
{
public:
    virtual ~NearbyPlatform() = default;
    // Throws when the request cannot be made.
    virtual void requestConnection(const QString &endpointId, const QString &userName) = 0;
    virtual void acceptConnection(const QString &endpointId) = 0;
    virtual void sendBytes(const QString &endpointId, const QByteArray &bytes) = 0;
};

// This desktop has no Nearby Connections: a request fails at once and nothing arrives.
class UnavailableNearbyPlatform final : public NearbyPlatform
{
public:
    void requestConnection(const QString &, const QString &) override;
    void acceptConnection(const QString &) override {}
    void sendBytes(const QString &, const QByteArray &) override {}
};

namespace nearby {
// {"type":"ip_handshake","ips":[...]}
QByteArray handshakePayload(const QStringList &addresses);
// The first 192.168 address, else the first; nothing for an empty list.
std::optional<QString> chooseAddress(const QStringList &addresses);
} // namespace nearby

// Wraps the platform service: connect, accept, the address handshake, and everything it
// reports as NearbyEvents.
class NearbyP2PService : public QObject
{
    Q_OBJECT
public:
    explicit NearbyP2PService(std::unique_ptr<NearbyPlatform> platform, QObject *parent = nullptr);

    void setUserName(const QString &name) { _userName = name; }
    void connect(const QString &endpointId);

    // Callbacks of the platform.
    void onConnectionInitiated(const QString &endpointId, const QString &endpointName, const QString &token);
    void onConnectionResult(const QString &endpointId, bool connected, const QString &status);
    void onBytesPayload(const QString &endpointId, const QByteArray &bytes);
    void onPeerFound(const QString &endpointId, const QString &name);
    void onPeerLost(const QString &endpointId);

    // Local addresses for the handshake; defaults to this computer's.
    std::function<QStringList()> localAddresses;

signals:
    void event(const tarnquill::NearbyEvent &event);

private:
    std::unique_ptr<NearbyPlatform> _platform;
    QString _userName = QStringLiteral("Unknown");
};

} // namespace tarnquill
