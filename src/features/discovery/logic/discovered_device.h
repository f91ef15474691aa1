#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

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

    // A decoded presence datagram from `senderIp`. Throws std::invalid_argument when a
    // member has the wrong kind of value.
    static DiscoveredDevice fromJson(const nlohmann::ordered_json &object, const QString &senderIp);

    DiscoveredDevice copyWith(QDateTime seen) const;
    DiscoveredDevice copyWithType(DiscoveryType kind) const;
    DiscoveredDevice copyWithPlatform(std::optional<QString> name) const;
    // This record, its gaps filled from `other`.
    DiscoveredDevice mergeFallbackDetailsFrom(const DiscoveredDevice &other) const;

    // Trimmed, not empty, not 0.0.0.0, not 127.0.0.1, not "disconnected".
    static bool isUsableAddress(const QString &address);
    // Trimmed and lower-cased: empty, "unknown" or "unknown device".
    static bool isUnknownName(const QString &name);
    // "manual_…" or a dotted address.
    static bool isAddressLikeId(const QString &id);
    static QString preferUsername(const QString &a, const QString &b);
};

// The user's choice of how this device connects. Keep the order.
enum class TransferMode { ftp, wifiDirect, bluetooth };

QString transferModeName(TransferMode mode);

} // namespace tarnquill
