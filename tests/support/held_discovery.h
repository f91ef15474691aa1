#pragma once

#include "core/app_container.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"

#include <memory>

namespace tarnquill::test {

// A discovery holder showing the peers a test chooses. Its own presence service stays on
// loopback and announces to nobody, so what it shows is exactly what was set.
class HeldDiscovery : public DiscoveryNotifier
{
public:
    explicit HeldDiscovery(AppContainer &container)
        : DiscoveryNotifier(Dependencies{container.deviceIdNotifier(), container.deviceNameNotifier(),
                                         container.transferModeNotifier(), container.localIpNotifier(),
                                         container.connectionNotifier(), silentLan(), nullptr})
    {}
    void show(QList<DiscoveredDevice> peers) { setState(std::move(peers)); }

private:
    static DiscoveryServiceOptions silentLan()
    {
        DiscoveryServiceOptions lan;
        lan.bindAddress = QHostAddress(QHostAddress::LocalHost);
        lan.port = 0;
        lan.targets = [] { return QList<QHostAddress>{}; };
        return lan;
    }
};

} // namespace tarnquill::test
