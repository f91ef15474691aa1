/*
 * Sits between a NearbyPlatform and the app: it asks the platform for connections, accepts every
 * incoming one, and once connected sends its own local addresses as a JSON ip_handshake. A
 * received handshake yields one chosen peer address, reported as connectionEstablished. Failures,
 * found and lost peers and every byte payload leave through the event signal as NearbyEvent
 * values. UnavailableNearbyPlatform throws on requestConnection, which connect turns into an error
 * event.
 */
#include "features/p2p/logic/nearby_p2p_service.h"

#include "core/log.h"
#include "features/discovery/logic/local_addresses.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tarnquill {

using json = nlohmann::ordered_json;

namespace {
void log(const QString &message)
{
    logLine(QStringLiteral("Nearby"), message);
}
} // namespace

void UnavailableNearbyPlatform::requestConnection(const QString &, const QString &)
{
    throw std::runtime_error("Nearby Connections are not available on this device");
}

QByteArray nearby::handshakePayload(const QStringList &addresses)
{
    json message;
    message["type"] = "ip_handshake";
    message["ips"] = json::array();
    for (const QString &a : addresses)
        message["ips"].push_back(a.toStdString());
    const std::string text = message.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<QString> nearby::chooseAddress(const QStringList &addresses)
{
    for (const QString &a : addresses) {
        if (a.startsWith(QLatin1String("192.168.")))
            return a;
    }
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses.first();
}

NearbyP2PService::NearbyP2PService(std::unique_ptr<NearbyPlatform> platform, QObject *parent)
    : QObject(parent), _platform(std::move(platform))
{
    // The address source is a replaceable member, so another lookup can be put in its place.
    localAddresses = &addresses::getIpsStatic;
}

void NearbyP2PService::connect(const QString &endpointId)
{
    log(QStringLiteral("Requesting connection to %1...").arg(endpointId));
    // Any exception from the platform becomes an error event for that endpoint instead of leaving
    // this call.
    try {
        _platform->requestConnection(endpointId, _userName);
    } catch (const std::exception &e) {
        emit event({NearbyEvent::error, endpointId, QString::fromUtf8(e.what()), {}});
    }
}

void NearbyP2PService::onConnectionInitiated(const QString &endpointId, const QString &endpointName,
                                             const QString &token)
{
    // The token is masked before logging.
    log(QStringLiteral("Connection initiated from %1 (%2). Token: %3 ")
            .arg(endpointName, endpointId, maskSecret(token)));
    // Every incoming connection is accepted without a check.
    _platform->acceptConnection(endpointId);
}

void NearbyP2PService::onConnectionResult(const QString &endpointId, bool connected, const QString &status)
{
    if (!connected) {
        emit event({NearbyEvent::error, endpointId, QStringLiteral("Connection failed: ") + status, {}});
        return;
    }
    log(QStringLiteral("Connected to %1. Exchanging IPs...").arg(endpointId));
    QStringList own = localAddresses ? localAddresses() : QStringList{};
    own.removeAll(QStringLiteral("127.0.0.1"));
    own.removeAll(QStringLiteral("0.0.0.0"));
    _platform->sendBytes(endpointId, nearby::handshakePayload(own));
}

void NearbyP2PService::onBytesPayload(const QString &endpointId, const QByteArray &bytes)
{
    // Every payload is reported first, handshake or not.
    emit event({NearbyEvent::payloadReceived, endpointId, {}, bytes});
    const QString text = QString::fromUtf8(bytes);
    // Text without this compact substring, such as "type": "ip_handshake" with a space, is not
    // treated as a handshake.
    if (!text.contains(QLatin1String("\"type\":\"ip_handshake\"")))
        return;
    // Parsing with exceptions off returns a discarded value on bad input, which then fails the
    // object test.
    const json message = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!message.is_object() || message.value("type", json()) != "ip_handshake")
        return;
    const auto ips = message.find("ips");
    if (ips == message.end() || !ips->is_array())
        return;
    QStringList addresses;
    for (const json &ip : *ips) {
        // One non-string entry drops the whole handshake.
        if (!ip.is_string())
            return;
        addresses.append(QString::fromStdString(ip.get<std::string>()));
    }
    log(QStringLiteral("Handshake received from %1. IPs: [%2]").arg(endpointId, addresses.join(QStringLiteral(", "))));
    // A handshake with no addresses reports nothing.
    if (const auto chosen = nearby::chooseAddress(addresses))
        emit event({NearbyEvent::connectionEstablished, endpointId, *chosen, {}});
}

void NearbyP2PService::onPeerFound(const QString &endpointId, const QString &name)
{
    emit event({NearbyEvent::peerFound, endpointId, name, {}});
}

void NearbyP2PService::onPeerLost(const QString &endpointId)
{
    emit event({NearbyEvent::peerLost, endpointId, {}, {}});
}

} // namespace tarnquill
