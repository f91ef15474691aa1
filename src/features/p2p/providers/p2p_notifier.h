#pragma once

#include "core/state_holder.h"
#include "features/p2p/logic/p2p_service.h"

#include <memory>

namespace tarnquill {

enum class P2PStatus { idle, discovering, hosting, connecting, error };

struct P2PState
{
    P2PStatus status = P2PStatus::idle;
    std::vector<WifiDirectPeer> peers;
    bool isAutoDiscovering = false;
};

// The Wi-Fi Direct status and peers. Every failure of the platform becomes the status
// error; nothing is retried.
class P2PNotifier : public Notifier<P2PState>
{
    Q_OBJECT
public:
    explicit P2PNotifier(std::unique_ptr<P2PService> service, QObject *parent = nullptr);

    QCoro::Task<void> startAutoDiscovery();
    QCoro::Task<void> startDiscovery();
    void stopAutoDiscovery();
    QCoro::Task<void> connect();

    // Every peer as address|name, sorted, joined by ";".
    static QString peerSignature(const std::vector<WifiDirectPeer> &peers);
    void handlePeers(const std::vector<WifiDirectPeer> &peers);

private:
    template <typename Change> void _update(Change &&change)
    {
        P2PState next = state();
        change(next);
        setState(std::move(next));
    }

    std::unique_ptr<P2PService> _service;
    QString _lastSignature;
};

} // namespace tarnquill
