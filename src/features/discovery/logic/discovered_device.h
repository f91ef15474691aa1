#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnquill {

// Where a peer record came from. Keep the order.
enum class DiscoveryType { wifi, ble, p2p, nearby };

// One nearby peer as every discovery source reports it. Immutable: changes make a copy.
struct DiscoveredDevice
{
    QString id;
    QString username;
    QString ip = QStringLiteral("0.0.0.0");
    int port = 0;
    std::optional<int> ftpPort;
    std::optional<QString> ftpUser;
    std::optional<QString> ftpPass;
    std::optional<QString> authToken;
    std::optional<QString> platform;
    std::optional<QString> p2pMac;
    std::optional<QString> nearbyEndpointId;
    std::optional<QString> osVersion;
    bool isServer = false;
    QDateTime lastSeen = QDateTime::currentDateTime();
    DiscoveryType type = DiscoveryType::wifi;
};

// The user's choice of how this device connects. Keep the order.
enum class TransferMode { ftp, wifiDirect, bluetooth };

QString transferModeName(TransferMode mode);

} // namespace tarnquill
