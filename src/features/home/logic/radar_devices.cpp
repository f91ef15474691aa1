/*
 * Helpers behind the home screen's radar and device list. Identity checks decide when two reports
 * are the same peer, comparing ids, Nearby endpoints, Wi-Fi Direct MACs, addresses and finally
 * names. dedupe merges such reports and orders the result by stableKey so the layout does not
 * reshuffle between scans. The remaining functions turn discovery state, platforms, routes and
 * modes into the texts, icons and positions shown.
 */
#include "features/home/logic/radar_devices.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnquill::RadarDevices {

namespace {

constexpr quint32 accent = 0xFF1392EC;

// Ids are compared trimmed and lowercase, so " A1B2 " and "a1b2" are the same.
QString idOf(const QString &id)
{
    return id.trimmed().toLower();
}

} // namespace

QString normalizedName(const QString &name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Runs of whitespace collapse to one space: "  My   Phone " becomes "my phone".
    return name.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

bool isPlaceholderName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    return n.isEmpty() || n == QLatin1String("unknown") || n == QLatin1String("unknown device");
}

bool isSyntheticId(const QString &id)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return id.startsWith(QLatin1String("manual_")) || id.startsWith(QLatin1String("qr_")) || dotted.match(id).hasMatch();
}

bool isUsableAddress(const QString &ip)
{
    const QString a = ip.trimmed().toLower();
    return !a.isEmpty() && a != QLatin1String("0.0.0.0") && a != QLatin1String("127.0.0.1") &&
           a != QLatin1String("disconnected");
}

bool isSameId(const QString &first, const QString &second)
{
    const QString a = idOf(first);
    const QString b = idOf(second);
    // An empty id never matches, not even another empty one.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    if (isSyntheticId(a) || isSyntheticId(b))
        return false;
    // A prefix match needs two non-synthetic ids, the shorter one at least four characters long:
    // "a1b2" matches "a1b2c3d4", but "abc" does not match "abcdef".
    const QString &shorter = a.size() <= b.size() ? a : b;
    const QString &longer = a.size() <= b.size() ? b : a;
    return shorter.size() > 3 && longer.startsWith(shorter);
}

bool isSamePeer(const DiscoveredDevice &a, const DiscoveredDevice &b)
{
    if (isSameId(a.id, b.id))
        return true;
    if (a.nearbyEndpointId && b.nearbyEndpointId && *a.nearbyEndpointId == *b.nearbyEndpointId)
        return true;
    if (a.p2pMac && b.p2pMac && *a.p2pMac == *b.p2pMac)
        return true;
    if (isUsableAddress(a.ip) && isUsableAddress(b.ip) && a.ip == b.ip)
        return true;
    // The name is the last resort and is skipped when either side is a placeholder, so two
    // "Unknown" devices never merge by name.
    if (isPlaceholderName(a.username) || isPlaceholderName(b.username))
        return false;
    return normalizedName(a.username) == normalizedName(b.username);
}

QString stableKey(const DiscoveredDevice &device)
{
    const QString id = idOf(device.id);
    if (!id.isEmpty() && !isSyntheticId(id))
        return QStringLiteral("0:") + id;
    if (device.nearbyEndpointId && !device.nearbyEndpointId->isEmpty())
        return QStringLiteral("1:") + device.nearbyEndpointId->toLower();
    if (device.p2pMac && !device.p2pMac->isEmpty())
        return QStringLiteral("2:") + device.p2pMac->toLower();
    if (isUsableAddress(device.ip))
        return QStringLiteral("3:") + device.ip;
    return QStringLiteral("4:") + normalizedName(device.username);
}

std::vector<DiscoveredDevice> dedupe(const std::vector<DiscoveredDevice> &found)
{
    std::vector<DiscoveredDevice> kept;
    for (const DiscoveredDevice &device : found) {
        // Each report is compared with every kept entry, and only the first match absorbs it.
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const DiscoveredDevice &k) { return isSamePeer(k, device); });
        if (same == kept.end()) {
            kept.push_back(device);
            continue;
        }
        // The later sighting wins (a tie goes to the one further down the list).
        *same = device.lastSeen >= same->lastSeen ? device.mergeFallbackDetailsFrom(*same)
                                                  : same->mergeFallbackDetailsFrom(device);
    }
    // The sort is stable, so entries with equal keys keep the order in which they were first seen.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DiscoveredDevice &a, const DiscoveredDevice &b) { return stableKey(a) < stableKey(b); });
    return kept;
}

QString statusText(const DiscoveryActivity &activity, int peerCount, const AppLocalizations &texts)
{
    // Priority: a manual scan, then P2P auto discovery, then scanning or no peers, then the found
    // count; each text is passed to texts.pick in English and Korean.
    if (activity.manualScan)
        return texts.pick(QStringLiteral("Searching for nearby devices..."), QStringLiteral("주변기기를 검색 중..."));
    if (activity.p2pAutoDiscovery)
        return texts.pick(QStringLiteral("P2P AUTO: %1... (%2 found)")
                              .arg(activity.p2pHosting ? QStringLiteral("Hosting") : QStringLiteral("Scanning"))
                              .arg(peerCount),
                          QStringLiteral("P2P 자동: %1... (%2개 발견)")
                              .arg(activity.p2pHosting ? QStringLiteral("호스팅") : QStringLiteral("검색 중"))
                              .arg(peerCount));
    if (activity.nearbyDiscovering || peerCount <= 0)
        return texts.pick(QStringLiteral("Scanning for devices..."), QStringLiteral("기기를 검색 중..."));
    return texts.pick(QStringLiteral("Found %1 device(s)").arg(peerCount),
                      QStringLiteral("%1개의 기기를 찾았습니다").arg(peerCount));
}

bool showsTroubleshooting(const DiscoveryActivity &activity, int peerCount)
{
    // False during P2P auto discovery, even with zero peers.
    return peerCount == 0 && !activity.p2pAutoDiscovery;
}

QPointF peerOffset(int index, int count, double radius)
{
    // A count of 0 or less is treated as 1. With 4 peers, index 0 sits at (radius, 0) and index 1
    // at angle π/2, which gives (0, radius), directly below the centre on screen.
    const double angle = 2 * std::numbers::pi * index / std::max(count, 1);
    // Screen y grows downwards, so growing angles turn clockwise.
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

Platform platformOf(const QString &platform)
{
    // Matching is case-insensitive; Linux and unknown platforms keep the caller's spelling as
    // their name.
    const QString p = platform.toLower();
    if (p == QLatin1String("android"))
        return {QStringLiteral("Android"), QStringLiteral("android"), 0xFF4CAF50};
    if (p == QLatin1String("ios"))
        return {QStringLiteral("iOS"), QStringLiteral("phone"), 0xFFE040FB};
    if (p == QLatin1String("windows"))
        return {QStringLiteral("Windows"), QStringLiteral("desktop"), 0xFF2196F3};
    if (p == QLatin1String("macos"))
        return {QStringLiteral("macOS"), QStringLiteral("laptop"), 0xB3FFFFFF};
    if (p == QLatin1String("linux"))
        return {platform, QStringLiteral("terminal"), accent};
    return {platform, QStringLiteral("smartphone"), accent};
}

QString discoveryLabel(DiscoveryType type, const AppLocalizations &texts)
{
    switch (type) {
    case DiscoveryType::wifi:
        return QStringLiteral("Wi-Fi");
    case DiscoveryType::ble:
        return QStringLiteral("BLE");
    case DiscoveryType::p2p:
        return QStringLiteral("Wi-Fi Direct");
    case DiscoveryType::nearby:
        return texts.pick(QStringLiteral("App-to-App Transfer"), QStringLiteral("앱 간 전송"));
    }
    // Reached only for a value outside the enumerators, and returns an empty text.
    return {};
}

QString radarAddressLine(const DiscoveredDevice &device, const AppLocalizations &texts)
{
    if (device.ip.isEmpty() || device.ip == QLatin1String("0.0.0.0"))
        return texts.pick(QStringLiteral("Ready to connect"), QStringLiteral("연결 준비됨"));
    return device.ip;
}

QString listDetailLine(const DiscoveredDevice &device, const AppLocalizations &texts)
{
    QStringList parts;
    if (device.platform)
        parts.append(platformOf(*device.platform).name);
    parts.append(isUsableAddress(device.ip) ? device.ip
                                            : texts.pick(QStringLiteral("Ready to connect"), QStringLiteral("연결 준비됨")));
    parts.append(discoveryLabel(device.type, texts));
    return parts.join(QStringLiteral(" · "));
}

ModePanel modePanel(TransferMode mode, const AppLocalizations &texts)
{
    // The wifiDirect mode is presented as Auto transfer and bluetooth as App-to-App Transfer.
    switch (mode) {
    case TransferMode::ftp:
        return {QStringLiteral("FTP"), texts.pick(QStringLiteral("Reliable two-way fallback for mixed devices"),
                                                  QStringLiteral("서로 다른 기기에서도 안정적인 양방향 대체 경로입니다"))};
    case TransferMode::wifiDirect:
        return {texts.pick(QStringLiteral("Auto transfer"), QStringLiteral("자동 전송")),
                texts.pick(QStringLiteral("Tarnquill chooses the best route automatically."),
                           QStringLiteral("Tarnquill이 최적 경로를 자동으로 선택합니다."))};
    case TransferMode::bluetooth:
        return {texts.pick(QStringLiteral("App-to-App Transfer"), QStringLiteral("앱 간 전송")),
                texts.pick(QStringLiteral("Fastest when both devices are reachable"),
                           QStringLiteral("두 기기가 직접 연결 가능할 때 가장 빠릅니다"))};
    }
    return {};
}

} // namespace tarnquill::RadarDevices
