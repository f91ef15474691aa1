/*
 * Matches Wi-Fi Direct peers to discovered devices by reading the handshake that peers put in
 * their device name, and builds the device record to send to once a peer matches.
 */
#include "features/transfer/logic/p2p_peer_match.h"

#include <QStringList>

namespace tarnquill::p2p {

Handshake parseHandshake(const QString &deviceName)
{
    // "abc|android|Jo|e" gives id "abc", platform "android" and name "Jo|e"; a name with fewer
    // than two bars, such as "Jo", becomes the whole name with no id or platform.
    const QStringList parts = deviceName.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {std::nullopt, std::nullopt, deviceName};
    return {parts[0], parts[1], parts.mid(2).join(QLatin1Char('|'))};
}

bool isMatch(const WifiDirectPeer &peer, const DiscoveredDevice &device)
{
    const Handshake handshake = parseHandshake(peer.deviceName);
    // Tried in order: a non-empty handshake id, the stored P2P MAC, the device id taken as an
    // address, then the display name compared without surrounding spaces or case.
    if (handshake.id && !handshake.id->isEmpty() && *handshake.id == device.id)
        return true;
    if (device.p2pMac && *device.p2pMac == peer.deviceAddress)
        return true;
    if (device.id == peer.deviceAddress)
        return true;
    return handshake.name.trimmed().toLower() == device.username.trimmed().toLower();
}

DiscoveredDevice deviceFromPeer(const WifiDirectPeer &peer, const DiscoveredDevice &device)
{
    const Handshake handshake = parseHandshake(peer.deviceName);
    DiscoveredDevice result;
    // Handshake fields win when present and non-empty; otherwise the matched device's values are
    // kept, and the platform falls back to "android".
    result.id = handshake.id && !handshake.id->isEmpty() ? *handshake.id : device.id;
    result.username = !handshake.name.isEmpty() ? handshake.name : device.username;
    // A P2P target has no IP endpoint yet, so the address and port are placeholders and the peer's
    // MAC is what identifies it.
    result.ip = QStringLiteral("0.0.0.0");
    result.port = 0;
    result.p2pMac = peer.deviceAddress;
    result.type = DiscoveryType::p2p;
    result.platform = handshake.platform && !handshake.platform->isEmpty()
                          ? *handshake.platform
                          : device.platform.value_or(QStringLiteral("android"));
    result.lastSeen = QDateTime::currentDateTime();
    result.isServer = false;
    return result;
}

} // namespace tarnquill::p2p
