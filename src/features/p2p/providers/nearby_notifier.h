#pragma once

#include "core/state_holder.h"
#include "features/p2p/logic/nearby_p2p_service.h"

#include <QList>

#include <optional>

namespace tarnquill {

struct NearbyPeer
{
    QString endpointId;
    QString name;
    std::optional<QString> ip;
};

struct NearbyState
{
    QList<NearbyPeer> peers;
    std::optional<QString> connectedEndpointId;
    bool isHosting = false;
    bool isDiscovering = false;
    std::optional<std::pair<QString, QByteArray>> lastReceivedPayload;
};

// The Nearby peers, the connected endpoint and the payloads received.
class NearbyNotifier : public Notifier<NearbyState>
{
    Q_OBJECT
public:
    explicit NearbyNotifier(NearbyP2PService &service, QObject *parent = nullptr);

    void connect(const QString &endpointId) { _service.connect(endpointId); }
    void handleEvent(const NearbyEvent &event);

    // The device id of a handshake name, else the lower-cased name unless it is a
    // placeholder.
    static std::optional<QString> deviceKey(const QString &name);
    static bool isSamePeer(const NearbyPeer &stored, const QString &endpointId, const QString &name);
    static QString preferDeviceName(const QString &current, const QString &candidate);

signals:
    void payloadReceived(const QString &endpointId, const QByteArray &payload);

private:
    NearbyP2PService &_service;
};

} // namespace tarnquill
