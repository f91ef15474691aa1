/*
 * Keeps NearbyState in step with the events of NearbyP2PService: found and lost peers, the address
 * of an established connection, and the last received payload. Peers are matched by endpoint id
 * or, failing that, by a device key taken from their advertised name. That way one device seen
 * under a new endpoint is not listed twice. Payloads also go out through payloadReceived.
 */
#include "features/p2p/providers/nearby_notifier.h"

#include "features/discovery/logic/discovered_device.h"

namespace tarnquill {

NearbyNotifier::NearbyNotifier(NearbyP2PService &service, QObject *parent)
    : Notifier(NearbyState{}, parent), _service(service)
{
    QObject::connect(&_service, &NearbyP2PService::event, this, &NearbyNotifier::handleEvent);
}

std::optional<QString> NearbyNotifier::deviceKey(const QString &name)
{
    // "abc|Phone|x" gives the key "abc". "Phone" has fewer than three parts and gives "phone".
    const QStringList parts = name.split(QLatin1Char('|'));
    if (parts.size() >= 3 && !parts[0].trimmed().isEmpty())
        return parts[0].trimmed();
    const QString lowered = name.trimmed().toLower();
    if (lowered.isEmpty() || DiscoveredDevice::isUnknownName(lowered))
        return std::nullopt;
    return lowered;
}

bool NearbyNotifier::isSamePeer(const NearbyPeer &stored, const QString &endpointId, const QString &name)
{
    if (stored.endpointId == endpointId)
        return true;
    const auto key = deviceKey(stored.name);
    // Two names without a key never match, so two placeholder names are not taken for one device.
    return key && key == deviceKey(name);
}

QString NearbyNotifier::preferDeviceName(const QString &current, const QString &candidate)
{
    const bool currentPlaceholder = DiscoveredDevice::isUnknownName(current);
    const bool candidatePlaceholder = DiscoveredDevice::isUnknownName(candidate);
    if (currentPlaceholder && !candidatePlaceholder)
        return candidate;
    // A longer name wins only when both give the same key. Current "abc|P|x" and candidate
    // "abc|Phone|x" both key to "abc", so the candidate wins. "phone" against "Phone 7" has
    // different keys and is kept.
    if (candidatePlaceholder || current.size() >= candidate.size())
        return current;
    const auto a = deviceKey(current), b = deviceKey(candidate);
    return a && a == b ? candidate : current;
}

void NearbyNotifier::handleEvent(const NearbyEvent &event)
{
    NearbyState next = state();
    switch (event.kind) {
    case NearbyEvent::error:
        break; // watchers hear of it; nothing changes
    case NearbyEvent::payloadReceived:
        next.lastReceivedPayload = std::make_pair(event.endpointId, event.payload);
        setState(std::move(next));
        emit payloadReceived(event.endpointId, event.payload);
        return;
    case NearbyEvent::connectionEstablished:
        for (NearbyPeer &peer : next.peers) {
            if (peer.endpointId == event.endpointId)
                peer.ip = event.text;
        }
        next.connectedEndpointId = event.endpointId;
        break;
    case NearbyEvent::peerFound: {
        const auto it = std::find_if(next.peers.begin(), next.peers.end(), [&](const NearbyPeer &p) {
            return isSamePeer(p, event.endpointId, event.text);
        });
        if (it == next.peers.end()) {
            // A new peer has no address until a connection with it is established.
            next.peers.append({event.endpointId, event.text, std::nullopt});
        } else {
            const QString preferred = preferDeviceName(it->name, event.text);
            // When the name is unchanged, the early return keeps the state from being set again. A
            // peer matched by device key keeps its stored endpoint id.
            if (preferred == it->name)
                return;
            it->name = preferred;
        }
        break;
    }
    case NearbyEvent::peerLost:
        next.peers.removeIf([&](const NearbyPeer &p) { return p.endpointId == event.endpointId; });
        break;
    }
    setState(std::move(next));
}

} // namespace tarnquill
