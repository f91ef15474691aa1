#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <vector>

namespace tarnquill {

class AppLocalizations;

// The radar's rules over what discovery found: one entry per peer however many ways it
// was heard, in an order that does not jump around between refreshes, and the texts and
// places the radar and the list show for them.
namespace RadarDevices {

// Trimmed, lower-cased, every run of white space one blank.
QString normalizedName(const QString &name);
// Empty, "unknown" or "unknown device" (after trimming, in any case).
bool isPlaceholderName(const QString &name);
// An id made up here rather than announced by the peer: "manual_…", "qr_…" or a bare
// dotted address. `id` is already trimmed and lower-cased.
bool isSyntheticId(const QString &id);
// Not empty, "0.0.0.0", "127.0.0.1" or "disconnected".
bool isUsableAddress(const QString &ip);
// The same announced id, allowing one to extend the other ("abcd1234" and "ABCD1234-x").
bool isSameId(const QString &a, const QString &b);
bool isSamePeer(const DiscoveredDevice &a, const DiscoveredDevice &b);
// "0:id", "1:endpoint", "2:mac", "3:address" or "4:name": what the list is sorted by.
QString stableKey(const DiscoveredDevice &device);
// One entry per peer (the one heard last, completed from the others), sorted by key.
std::vector<DiscoveredDevice> dedupe(const std::vector<DiscoveredDevice> &found);

struct DiscoveryActivity
{
    bool manualScan = false;
    bool p2pAutoDiscovery = false;
    bool p2pHosting = false;
    bool nearbyDiscovering = false;
};
QString statusText(const DiscoveryActivity &activity, int peerCount, const AppLocalizations &texts);
// "Troubleshoot" shows when nobody was found and Wi-Fi Direct is not looking by itself.
bool showsTroubleshooting(const DiscoveryActivity &activity, int peerCount);

// Where peer `index` of `count` floats: on a circle round the centre, the first to the
// right, the others clockwise at equal angles.
QPointF peerOffset(int index, int count, double radius = 130);

struct Platform
{
    QString name;  // "Android", "iOS", …, or the value as given
    QString icon;  // android, phone, desktop, laptop, terminal, smartphone
    quint32 colour; // 0xAARRGGBB
};
Platform platformOf(const QString &platform);
QString discoveryLabel(DiscoveryType type, const AppLocalizations &texts);
// The radar's line under a peer's name: its address, or "Ready to connect" without one.
QString radarAddressLine(const DiscoveredDevice &device, const AppLocalizations &texts);
// The list's detail line: platform · address or "Ready to connect" · discovery type.
QString listDetailLine(const DiscoveredDevice &device, const AppLocalizations &texts);

struct ModePanel
{
    QString title;
    QString subtitle;
};
ModePanel modePanel(TransferMode mode, const AppLocalizations &texts);

} // namespace RadarDevices
} // namespace tarnquill
