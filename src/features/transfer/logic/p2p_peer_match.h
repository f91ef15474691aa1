#pragma once

#include "features/discovery/logic/discovered_device.h"
#include "features/transfer/logic/transfer_discovery.h"

#include <optional>

namespace tarnquill::p2p {

// Peers of this app name themselves on Wi-Fi Direct as id|platform|display name.
struct Handshake
{
    std::optional<QString> id;
    std::optional<QString> platform;
    QString name;
};
Handshake parseHandshake(const QString &deviceName);

bool isMatch(const WifiDirectPeer &peer, const DiscoveredDevice &device);
// The device to send to once `peer` matched `device`.
DiscoveredDevice deviceFromPeer(const WifiDirectPeer &peer, const DiscoveredDevice &device);

} // namespace tarnquill::p2p
