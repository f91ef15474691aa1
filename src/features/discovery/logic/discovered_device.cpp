/*
 * Builds peer records from LAN presence datagrams, makes single-field copies, and merges two
 * records for the same peer. fromJson reads members leniently, with defaults for a missing id,
 * name or port, but throws on a non-object or a non-boolean is_server. mergeFallbackDetailsFrom
 * keeps this record's values and uses isUnknownName, isAddressLikeId and isUsableAddress to decide
 * when the other record's value is better.
 */
#include "features/discovery/logic/discovered_device.h"

#include "core/json_fields.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <stdexcept>

namespace tarnquill {

using json = nlohmann::ordered_json;

namespace {

// An integer as it is, another number truncated, a decimal text parsed; nothing else.
std::optional<int> readInt(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Examples: 5000 gives 5000 and 3000000000 gives nothing (outside int); 2121.9 gives 2121; "
    // 8080 " gives 8080; "abc", a boolean or null give nothing.
    if (it->is_number_integer()) {
        const auto value = it->get<qint64>();
        return value >= INT_MIN && value <= INT_MAX ? std::optional<int>(int(value)) : std::nullopt;
    }
    if (it->is_number()) {
        const double value = std::trunc(it->get<double>());
        return std::isfinite(value) && value >= INT_MIN && value <= INT_MAX ? std::optional<int>(int(value))
                                                                            : std::nullopt;
    }
    if (it->is_string()) {
        bool ok = false;
        const int value = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    }
    return std::nullopt;
}

template <typename T> std::optional<T> either(const std::optional<T> &mine, const std::optional<T> &theirs)
{
    // The first value wins whenever present, even an empty string.
    return mine ? mine : theirs;
}

} // namespace

QString transferModeName(TransferMode mode)
{
    switch (mode) {
    case TransferMode::ftp:
        return QStringLiteral("TransferMode.ftp");
    case TransferMode::wifiDirect:
        return QStringLiteral("TransferMode.wifiDirect");
    case TransferMode::bluetooth:
        return QStringLiteral("TransferMode.bluetooth");
    }
    // Reached only for a value outside the enumerators, giving an empty string.
    return {};
}

DiscoveredDevice DiscoveredDevice::fromJson(const json &object, const QString &senderIp)
{
    if (!object.is_object())
        throw std::invalid_argument("a presence datagram is an object");
    DiscoveredDevice device;
    const auto id = jsonfield::optionalText(object, "id");
    // A missing or empty id falls back to the sender's address, so every record has a key.
    device.id = id && !id->isEmpty() ? *id : senderIp;
    const auto name = jsonfield::optionalText(object, "username");
    device.username = name && !name->isEmpty() ? *name : QStringLiteral("Unknown Device");
    device.ip = senderIp;
    // A missing or unreadable port defaults to 5000; ftp_port has no default.
    device.port = readInt(object, "port").value_or(5000);
    device.ftpPort = readInt(object, "ftp_port");
    device.ftpUser = jsonfield::optionalText(object, "ftp_user");
    device.ftpPass = jsonfield::optionalText(object, "ftp_pass");
    device.authToken = jsonfield::optionalText(object, "auth_token");
    device.p2pMac = jsonfield::optionalText(object, "p2p_mac");
    device.nearbyEndpointId = jsonfield::optionalText(object, "nearby_endpoint_id");
    device.platform = jsonfield::optionalText(object, "platform");
    device.osVersion = jsonfield::optionalText(object, "os_version");
    const auto server = object.find("is_server");
    // Missing or null leaves isServer false; any other non-boolean throws.
    if (server != object.end() && !server->is_null()) {
        if (!server->is_boolean())
            throw std::invalid_argument("is_server is not a boolean");
        device.isServer = server->get<bool>();
    }
    device.lastSeen = QDateTime::currentDateTime();
    device.type = DiscoveryType::wifi;
    return device;
}

DiscoveredDevice DiscoveredDevice::copyWith(QDateTime seen) const
{
    // Each copy takes every field and changes one.
    DiscoveredDevice copy = *this;
    copy.lastSeen = std::move(seen);
    return copy;
}

DiscoveredDevice DiscoveredDevice::copyWithType(DiscoveryType kind) const
{
    DiscoveredDevice copy = *this;
    copy.type = kind;
    return copy;
}

DiscoveredDevice DiscoveredDevice::copyWithPlatform(std::optional<QString> name) const
{
    DiscoveredDevice copy = *this;
    copy.platform = std::move(name);
    return copy;
}

bool DiscoveredDevice::isUsableAddress(const QString &address)
{
    const QString a = address.trimmed();
    return !a.isEmpty() && a != QLatin1String("0.0.0.0") && a != QLatin1String("127.0.0.1") &&
           a.toLower() != QLatin1String("disconnected");
}

bool DiscoveredDevice::isUnknownName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    return n.isEmpty() || n == QLatin1String("unknown") || n == QLatin1String("unknown device");
}

bool DiscoveredDevice::isAddressLikeId(const QString &id)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    const QString i = id.trimmed().toLower();
    return i.startsWith(QLatin1String("manual_")) || dotted.match(i).hasMatch();
}

QString DiscoveredDevice::preferUsername(const QString &a, const QString &b)
{
    // When both are unknown, a is returned. Example: a "Unknown", b "Pixel" gives "Pixel".
    if (isUnknownName(a) && !isUnknownName(b))
        return b;
    if (isUnknownName(b))
        return a;
    const QString ta = a.trimmed(), tb = b.trimmed();
    // Containment is tested on untrimmed lower-cased text and length on trimmed text: a "Pixel", b
    // "pixel 7" are likely the same and 5 < 7, so "pixel 7" wins; unrelated known names keep a.
    const QString la = a.toLower(), lb = b.toLower();
    const bool likelySame = la == lb || la.contains(lb) || lb.contains(la);
    if (ta.size() < tb.size() && likelySame)
        return b;
    return a;
}

DiscoveredDevice DiscoveredDevice::mergeFallbackDetailsFrom(const DiscoveredDevice &other) const
{
    DiscoveredDevice merged;
    merged.username = preferUsername(username, other.username);
    // An address-like id is swapped for the other's real id, so "manual_1" merged with "abcd"
    // becomes "abcd"; otherwise only an empty id is filled.
    if (isAddressLikeId(id) && !isAddressLikeId(other.id))
        merged.id = other.id;
    else
        merged.id = !id.isEmpty() ? id : other.id;
    if (!isUsableAddress(ip) && isUsableAddress(other.ip))
        merged.ip = other.ip;
    else
        merged.ip = !ip.isEmpty() ? ip : other.ip;
    // Port 0 counts as unset.
    merged.port = port != 0 ? port : other.port;
    merged.ftpPort = either(ftpPort, other.ftpPort);
    merged.ftpUser = either(ftpUser, other.ftpUser);
    merged.ftpPass = either(ftpPass, other.ftpPass);
    merged.authToken = either(authToken, other.authToken);
    merged.p2pMac = either(p2pMac, other.p2pMac);
    merged.nearbyEndpointId = either(nearbyEndpointId, other.nearbyEndpointId);
    merged.platform = either(platform, other.platform);
    merged.osVersion = either(osVersion, other.osVersion);
    // Either side reporting a server makes the merge one; the newer sighting time is kept.
    merged.isServer = isServer || other.isServer;
    merged.lastSeen = std::max(lastSeen, other.lastSeen);
    // The source type is always this record's.
    merged.type = type;
    return merged;
}

} // namespace tarnquill
