#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <vector>

namespace tarnquill {

class ActiveLocalization;
class DeviceNameNotifier;
class DiscoveryNotifier;
class NearbyNotifier;
class P2PNotifier;
class TransferModeNotifier;

// What the radar screen shows: the peers (one entry each, in a steady order, with their
// place on the radar and their lines for the list), the status line, the transfer-mode
// panel and this device's name. While the window lives it asks discovery to look again
// every 3 s (not while the QR dialog is open); "Scan nearby devices" restarts discovery.
class RadarModel : public QObject
{
    Q_OBJECT
    // One map per peer: index, id, name, addressLine, listDetail, platformIcon,
    // platformColour, hasFtp, offsetX, offsetY.
    Q_PROPERTY(QVariantList peers READ peers NOTIFY changed)
    Q_PROPERTY(int peerCount READ peerCount NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showTroubleshooting READ showTroubleshooting NOTIFY changed)
    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY changed)
    Q_PROPERTY(QString modeSubtitle READ modeSubtitle NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(bool refreshPaused READ refreshPaused WRITE setRefreshPaused NOTIFY changed)
public:
    struct Dependencies
    {
        DiscoveryNotifier &discovery;
        DeviceNameNotifier &deviceName;
        P2PNotifier &p2p;
        NearbyNotifier &nearby;
        TransferModeNotifier &transferMode;
        ActiveLocalization &texts;
        std::chrono::milliseconds refreshInterval{3000};
        std::chrono::milliseconds manualScanShown{2000};
    };

    explicit RadarModel(Dependencies dependencies, QObject *parent = nullptr);

    QVariantList peers() const { return _peerMaps; }
    int peerCount() const { return int(_peers.size()); }
    const std::vector<DiscoveredDevice> &peerDevices() const { return _peers; }
    QString statusText() const { return _statusText; }
    bool showTroubleshooting() const { return _showTroubleshooting; }
    QString modeTitle() const { return _modeTitle; }
    QString modeSubtitle() const { return _modeSubtitle; }
    QString deviceName() const { return _deviceName; }
    bool refreshPaused() const { return _paused; }
    void setRefreshPaused(bool paused);

    // "Scan nearby devices".
    Q_INVOKABLE void scan();

signals:
    void changed();
    // A short note for the snack bar.
    void message(const QString &text, int milliseconds);

private:
    void _rebuild();

    Dependencies _deps;
    QTimer _refresh;
    QTimer _manualScan;
    bool _paused = false;
    std::vector<DiscoveredDevice> _peers;
    QVariantList _peerMaps;
    QString _statusText;
    bool _showTroubleshooting = false;
    QString _modeTitle;
    QString _modeSubtitle;
    QString _deviceName;
};

} // namespace tarnquill
