/*
 * Produces this computer's IPv4 addresses, best first, for display. getIpsStatic collects the
 * system interfaces under their human-readable names and passes them to select. select orders the
 * interfaces by name, drops virtual ones, flattens their addresses and moves private ones forward.
 * When nothing is found, it falls back to a Wi-Fi address or the "Disconnected" text.
 */
#include "features/discovery/logic/local_addresses.h"

#include "core/log.h"

#include <QNetworkInterface>

#include <algorithm>

namespace tarnquill::addresses {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("DeviceInfoProvider"), message);
}

// Substring tests on the lowercased name: "Ethernet 2" becomes "ethernet 2", which contains "eth",
// so it is preferred.
bool isPreferred(const QString &name)
{
    const QString n = name.toLower();
    return n.contains(QLatin1String("wlan")) || n.startsWith(QLatin1String("en")) || n.contains(QLatin1String("ap")) ||
           n.contains(QLatin1String("eth"));
}

// Any name containing one of these parts is skipped, so "Local Area Connection", which contains
// "lo", is skipped as well.
bool isSkipped(const QString &name)
{
    const QString n = name.toLower();
    for (const char *part : {"lo", "loopback", "veth", "tunnel", "pseudo", "isatap"}) {
        if (n.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

} // namespace

bool isPrivate(const QString &address)
{
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    if (!address.startsWith(QLatin1String("172.")))
        return false;
    const QStringList parts = address.split(QLatin1Char('.'));
    bool ok = false;
    const int second = parts.size() == 4 ? parts[1].toInt(&ok) : -1;
    return ok && second >= 16 && second <= 31;
}

QStringList select(const QList<presence::Interface> &interfaces, const std::optional<QString> &wifiAddress)
{
    QList<presence::Interface> ordered = interfaces;
    // Preferred interfaces go before the others; the stable sort keeps the system's order within
    // each group.
    std::stable_sort(ordered.begin(), ordered.end(), [](const presence::Interface &a, const presence::Interface &b) {
        return isPreferred(a.name) && !isPreferred(b.name);
    });
    QStringList found;
    for (const auto &interface : ordered) {
        if (isSkipped(interface.name))
            continue;
        for (const QString &address : interface.ipv4) {
            logLine(QStringLiteral("Network Check"), QStringLiteral("Found IP %1 on %2").arg(address, interface.name));
            found.append(address);
        }
    }
    if (!found.isEmpty()) {
        std::stable_partition(found.begin(), found.end(), isPrivate);
        return found;
    }
    // The Wi-Fi address is used only when no interface yielded an address, and never when it is
    // empty or 0.0.0.0.
    if (wifiAddress && !wifiAddress->isEmpty() && *wifiAddress != QLatin1String("0.0.0.0")) {
        logLine(QStringLiteral("Network Check"), QStringLiteral("NetworkInfo found Wi-Fi IP: ") + *wifiAddress);
        return {*wifiAddress};
    }
    return {QString::fromLatin1(disconnected)};
}

QStringList getIpsStatic()
{
    QList<presence::Interface> interfaces;
    QStringList names;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        // Human-readable names are used here, so isPreferred and isSkipped test display names such
        // as "Wi-Fi".
        presence::Interface entry{interface.humanReadableName(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && !ip.isLinkLocal())
                entry.ipv4.append(ip.toString());
        }
        names.append(entry.name);
        interfaces.append(entry);
    }
    log(QStringLiteral("Found %1 interfaces: %2").arg(interfaces.size()).arg(names.join(QStringLiteral(", "))));
    // A desktop has no separate Wi-Fi information service: its Wi-Fi address is already
    // among the interfaces.
    return select(interfaces, std::nullopt);
}

} // namespace tarnquill::addresses
