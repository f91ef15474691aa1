#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tarnquill {

// A Wi-Fi Direct peer as the platform reports it.
struct WifiDirectPeer
{
    QString deviceAddress;
    QString deviceName;
};

// What the transfer controller needs of discovery: the current mode, the device list, a
// restart after each transfer, and the Wi-Fi Direct and Nearby links that bring a peer
// without a LAN address up to one. On this desktop edition the radio links report no
// peers and never connect.
class TransferDiscovery
{
public:
    virtual ~TransferDiscovery() = default;

    virtual TransferMode transferMode() const = 0;
    virtual void refreshNearbyDevices(bool forceRestart) = 0;
    virtual std::optional<DiscoveredDevice> findDevice(const QString &id) const = 0;

    virtual void connectToNearby(const DiscoveredDevice &device) = 0;
    virtual std::optional<QString> connectedNearbyEndpoint() const = 0;

    virtual void startWifiDirectDiscovery() = 0;
    virtual std::vector<WifiDirectPeer> wifiDirectPeers() const = 0;
    // Throws when the link cannot be made.
    virtual QCoro::Task<void> connectToP2P(const DiscoveredDevice &device) = 0;
    virtual QString wifiDirectStatus() const = 0;
    // The connected Wi-Fi Direct peer's address, once known.
    virtual std::optional<QString> wifiDirectPeerAddress() const = 0;
};

} // namespace tarnquill
