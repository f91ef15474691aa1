/*
 * Chooses a transfer route for one discovered peer and lists the routes to try if it fails. The
 * choice depends on the selected mode, the peer's discovery type and what it advertised: an FTP
 * port, an auth token or a usable IP. plan builds the SmartTransferPlan. bestExternalFallback,
 * fallbackMessage, routeLabel and the two canBootstrap checks only read a plan already built.
 * Every function is static and keeps no state.
 */
#include "features/transfer/logic/smart_transfer_coordinator.h"

namespace tarnquill {

namespace {

using Route = SmartTransferRoute;

// The order is LAN, then FTP, then web, with manual always appended, so the list is never empty.
// For example, fallbacks(true, false, true) gives ftp, webFallback, manual.
std::vector<Route> fallbacks(bool ftp, bool lan, bool web)
{
    std::vector<Route> list;
    if (lan)
        list.push_back(Route::lanTcp);
    if (ftp)
        list.push_back(Route::ftp);
    if (web)
        list.push_back(Route::webFallback);
    list.push_back(Route::manual);
    return list;
}

} // namespace

QString routeName(SmartTransferRoute route)
{
    switch (route) {
    case Route::nearby:
        return QStringLiteral("nearby");
    case Route::wifiDirect:
        return QStringLiteral("wifiDirect");
    case Route::lanTcp:
        return QStringLiteral("lanTcp");
    case Route::ftp:
        return QStringLiteral("ftp");
    case Route::webFallback:
        return QStringLiteral("webFallback");
    case Route::manual:
        return QStringLiteral("manual");
    }
    // Reached only for a value outside the listed enumerators; it gives an empty string.
    return {};
}

bool SmartTransferCoordinator::hasUsableIp(const DiscoveredDevice &device)
{
    // An exact text comparison: "Disconnected" counts as having no address.
    return !device.ip.isEmpty() && device.ip != QLatin1String("0.0.0.0") && device.ip != QLatin1String("Disconnected");
}

SmartTransferPlan SmartTransferCoordinator::plan(const DiscoveredDevice &device, TransferMode mode)
{
    const bool ftp = device.ftpPort.has_value();
    const bool web = device.authToken.has_value();
    const bool ip = hasUsableIp(device);

    // Bluetooth mode overrides the discovery type: Nearby is primary, and lanTcp stays among the
    // fallbacks when the address is usable.
    if (mode == TransferMode::bluetooth)
        return {Route::nearby, fallbacks(ftp, ip, web),
                QStringLiteral("Bluetooth mode uses Nearby as the cross-platform transport.")};
    // In FTP mode ftp is never repeated among the fallbacks. Without an advertised port the plan
    // moves straight to webFallback.
    if (mode == TransferMode::ftp) {
        if (ftp)
            return {Route::ftp, fallbacks(false, ip, web), QStringLiteral("Device advertised FTP credentials.")};
        return {Route::webFallback, fallbacks(false, ip, web),
                QStringLiteral("FTP was selected but credentials are unavailable.")};
    }
    // lan is passed as false in both branches. When the address is usable, lanTcp is already the
    // primary route; when it is not, lanTcp cannot work.
    if (device.type == DiscoveryType::nearby) {
        if (ip)
            return {Route::lanTcp, fallbacks(ftp, false, web), QStringLiteral("Nearby already resolved a LAN address.")};
        return {Route::nearby, fallbacks(ftp, false, web), QStringLiteral("Nearby endpoint needs an IP handshake.")};
    }
    if (device.type == DiscoveryType::p2p)
        return {Route::wifiDirect, fallbacks(ftp, ip, web),
                QStringLiteral("Wi-Fi Direct peer should be connected before socket transfer.")};
    if (ip)
        return {Route::lanTcp, fallbacks(ftp, false, web), QStringLiteral("Device has a usable LAN address.")};
    // This is the only branch whose fallback list is empty.
    if (!ftp && !web)
        return {Route::manual, {}, QStringLiteral("No automatic route is currently available.")};
    // FTP wins over web when both are advertised, and web then stays in the fallbacks. For
    // example, ftp and web give route ftp with fallbacks webFallback, manual.
    return {ftp ? Route::ftp : Route::webFallback, fallbacks(false, false, web),
            QStringLiteral("Direct socket path is unavailable; use advertised fallback.")};
}

std::optional<SmartTransferRoute> SmartTransferCoordinator::bestExternalFallback(const SmartTransferPlan &plan)
{
    // A plan that is already external, manual included, answers for itself.
    if (plan.route == Route::ftp || plan.route == Route::webFallback || plan.route == Route::manual)
        return plan.route;
    // For example, route lanTcp with fallbacks ftp, webFallback, manual gives ftp. Route nearby
    // with fallbacks lanTcp, manual gives nullopt.
    for (Route route : plan.fallbacks) {
        if (route == Route::ftp || route == Route::webFallback)
            return route;
    }
    return std::nullopt;
}

QString SmartTransferCoordinator::fallbackMessage(const SmartTransferPlan &plan, const QString &deviceName)
{
    // Direct routes reuse the plan's reason; external routes build a text naming the device.
    switch (plan.route) {
    case Route::lanTcp:
    case Route::wifiDirect:
    case Route::nearby:
        return plan.reason;
    case Route::ftp:
        return deviceName + QStringLiteral(" is available through FTP.");
    case Route::webFallback:
        return deviceName + QStringLiteral(" is available through the web portal.");
    case Route::manual:
        return QStringLiteral("No automatic route is available for ") + deviceName +
               QStringLiteral(". Try manual IP or FTP.");
    }
    return plan.reason;
}

QString SmartTransferCoordinator::routeLabel(std::optional<SmartTransferRoute> route)
{
    if (!route)
        return QStringLiteral("Transfer");
    switch (*route) {
    case Route::nearby:
        return QStringLiteral("Nearby");
    case Route::wifiDirect:
        return QStringLiteral("Wi-Fi Direct");
    case Route::lanTcp:
        // lanTcp is shown to users as "App-to-App".
        return QStringLiteral("App-to-App");
    case Route::ftp:
        return QStringLiteral("FTP");
    case Route::webFallback:
        return QStringLiteral("Web");
    case Route::manual:
        return QStringLiteral("Manual");
    }
    return QStringLiteral("Transfer");
}

bool SmartTransferCoordinator::canBootstrapNearby(const SmartTransferPlan &plan, const DiscoveredDevice &device)
{
    return plan.route == Route::nearby && device.type == DiscoveryType::nearby;
}

bool SmartTransferCoordinator::canBootstrapWifiDirect(const SmartTransferPlan &plan, const DiscoveredDevice &device)
{
    // A Wi-Fi Direct plan can bootstrap for p2p or ble peers, or for any peer without a usable
    // address.
    return plan.route == Route::wifiDirect &&
           (device.type == DiscoveryType::p2p || device.type == DiscoveryType::ble || !hasUsableIp(device));
}

} // namespace tarnquill
