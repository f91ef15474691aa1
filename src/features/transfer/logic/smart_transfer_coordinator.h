#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnquill {

// The ways a transfer can travel. Keep the order: the first three are the app-to-app
// protocol routes.
enum class SmartTransferRoute { nearby, wifiDirect, lanTcp, ftp, webFallback, manual };

QString routeName(SmartTransferRoute route);

struct SmartTransferPlan
{
    SmartTransferRoute route = SmartTransferRoute::manual;
    std::vector<SmartTransferRoute> fallbacks;
    QString reason;
};

// Picks the route for one peer and what remains if it fails. Pure rules, no state.
class SmartTransferCoordinator
{
public:
    static SmartTransferPlan plan(const DiscoveredDevice &device, TransferMode mode);
    // ftp, webFallback or manual when the plan itself is one of them; otherwise the first
    // ftp or webFallback among the fallbacks.
    static std::optional<SmartTransferRoute> bestExternalFallback(const SmartTransferPlan &plan);
    static QString fallbackMessage(const SmartTransferPlan &plan, const QString &deviceName);
    static QString routeLabel(std::optional<SmartTransferRoute> route);
    static bool canBootstrapNearby(const SmartTransferPlan &plan, const DiscoveredDevice &device);
    static bool canBootstrapWifiDirect(const SmartTransferPlan &plan, const DiscoveredDevice &device);
    // Non-empty, not "0.0.0.0" and not "Disconnected".
    static bool hasUsableIp(const DiscoveredDevice &device);
};

} // namespace tarnquill
