/*
 * Drives the Wi-Fi Direct P2PService and mirrors its results in P2PState. Each start or connect
 * first sets the expected status, then awaits the platform and sets error when it returns false or
 * throws. Peer lists from the platform are taken only while discovering, idle or auto-discovering,
 * and only when they differ from the last one accepted.
 */
#include "features/p2p/providers/p2p_notifier.h"

#include <QPointer>
#include <QStringList>

namespace tarnquill {

P2PNotifier::P2PNotifier(std::unique_ptr<P2PService> service, QObject *parent)
    : Notifier(P2PState{}, parent), _service(std::move(service))
{
    QObject::connect(_service.get(), &P2PService::peersChanged, this, &P2PNotifier::handlePeers);
}

QString P2PNotifier::peerSignature(const std::vector<WifiDirectPeer> &peers)
{
    QStringList parts;
    for (const auto &peer : peers)
        parts.append(peer.deviceAddress + QLatin1Char('|') + peer.deviceName);
    // Sorting makes the signature independent of peer order: peers B|y and A|x give "A|x;B|y" in
    // either order.
    parts.sort();
    return parts.join(QLatin1Char(';'));
}

void P2PNotifier::handlePeers(const std::vector<WifiDirectPeer> &peers)
{
    const P2PState &s = state();
    if (!(s.status == P2PStatus::discovering || s.status == P2PStatus::idle || s.isAutoDiscovering))
        return;
    const QString signature = peerSignature(peers);
    // An unchanged list sets no state, so watchers are not woken by repeated platform reports.
    if (signature == _lastSignature)
        return;
    _lastSignature = signature;
    _update([&](P2PState &next) { next.peers = peers; });
}

QCoro::Task<void> P2PNotifier::startAutoDiscovery()
{
    if (state().isAutoDiscovering)
        co_return;
    _update([](P2PState &next) { next.isAutoDiscovering = true; });
    co_await startDiscovery();
}

QCoro::Task<void> P2PNotifier::startDiscovery()
{
    QPointer<P2PNotifier> self(this);
    _update([](P2PState &next) { next.status = P2PStatus::discovering; });
    bool done = false;
    try {
        _service->initialize();
        done = co_await _service->startDiscovery();
    } catch (const std::exception &) {
        done = false;
    }
    // The object may be gone after the await. On success the status stays at discovering until
    // something else changes it.
    if (self && !done)
        _update([](P2PState &next) { next.status = P2PStatus::error; });
}

void P2PNotifier::stopAutoDiscovery()
{
    _service->stopDiscovery(); // not waited for
    _update([](P2PState &next) {
        next.isAutoDiscovering = false;
        next.status = P2PStatus::idle;
    });
}

QCoro::Task<void> P2PNotifier::connect()
{
    QPointer<P2PNotifier> self(this);
    _update([](P2PState &next) {
        next.status = P2PStatus::connecting;
        next.isAutoDiscovering = false;
    });
    bool done = false;
    try {
        // Discovery is stopped before connecting, and its result is not checked; only the connect
        // result decides error.
        co_await _service->stopDiscovery();
        done = co_await _service->connect();
    } catch (const std::exception &) {
        done = false;
    }
    if (self && !done)
        _update([](P2PState &next) { next.status = P2PStatus::error; });
}

} // namespace tarnquill
