#pragma once

#include "core/state_holder.h"
#include "features/discovery/logic/ble_discovery.h"
#include "features/discovery/logic/discovery_service.h"
#include "features/transfer/logic/transfer_control.h"
#include "features/transfer/logic/transfer_discovery.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnquill {

class ConnectionNotifier;
class DeviceIdNotifier;
class DeviceNameNotifier;
class LocalIpNotifier;
class NearbyNotifier;
class P2PNotifier;
class TransferModeNotifier;

struct DiscoveryTimings
{
    using ms = std::chrono::milliseconds;
    ms startDelay{500};
    ms prunePeriod{5000};
    ms staleAfter{30000};
    ms watchdogPeriod{30000};
    ms stopLimit{800};
    ms bleRestartDelay{1000};
};

// The list of nearby devices: it runs the discovery sources the transfer mode calls for,
// merges every report into one entry per peer, keeps what this device advertises
// current, drops peers gone quiet, and restarts when asked or when nothing is found.
class DiscoveryNotifier : public Notifier<QList<DiscoveredDevice>>, public TransferDiscovery
{
    Q_OBJECT
public:
    struct Dependencies
    {
        DeviceIdNotifier &deviceId;
        DeviceNameNotifier &deviceName;
        TransferModeNotifier &transferMode;
        LocalIpNotifier &localIps;
        ConnectionNotifier &connection;
        // Options for each new LAN presence service.
        DiscoveryServiceOptions lanOptions;
        // Makes a BLE advertiser and scanner; returns none where there is no Bluetooth.
        std::function<std::unique_ptr<BleDiscovery>(QString deviceId,
                                                    std::function<void(const DiscoveredDevice &)> onFound)>
            makeBle;
    };

    DiscoveryNotifier(Dependencies dependencies, DiscoveryTimings timings = {}, QObject *parent = nullptr);
    ~DiscoveryNotifier() override;

    // The transfer controller's status, so no restart tears a transfer down.
    void setTransferStatus(std::function<TransferStateStatus()> status) { _transferStatus = std::move(status); }
    // The Nearby and Wi-Fi Direct controllers; their peers join the list in the modes that
    // use them.
    void setRadioLinks(NearbyNotifier *nearby, P2PNotifier *p2p);
    // Asked when a Nearby peer connects in App-to-App mode (the transfer controller
    // prepares a reception).
    void setOnNearbyConnected(std::function<void(const QString &)> prepare) { _onNearbyConnected = std::move(prepare); }
    // The FTP server started, stopped or changed.
    void setFtpServer(const FtpAdvert &ftp);

    const QList<DiscoveredDevice> &devices() const { return state(); }
    QCoro::Task<void> rescan();
    void addManualDevice(const QString &ip);
    QCoro::Task<void> stopAllServices();
    bool isLanRunning() const { return _discoveryService && _discoveryService->isRunning(); }
    bool hasBle() const { return _bleService != nullptr; }
    DiscoveryService *lanService() const { return _discoveryService.get(); }

    // Same peer id: equal, or a BLE short id of 4+ characters that begins the other;
    // addresses and manual/QR ids only match when equal.
    static bool isSameDeviceId(const QString &a, const QString &b);
    static bool matches(const DiscoveredDevice &entry, const DiscoveredDevice &device);
    static QList<DiscoveredDevice> compact(const QList<DiscoveredDevice> &devices);

    // TransferDiscovery
    TransferMode transferMode() const override;
    void refreshNearbyDevices(bool forceRestart) override;
    std::optional<DiscoveredDevice> findDevice(const QString &id) const override;
    void connectToNearby(const DiscoveredDevice &device) override;
    std::optional<QString> connectedNearbyEndpoint() const override;
    void startWifiDirectDiscovery() override;
    std::vector<WifiDirectPeer> wifiDirectPeers() const override;
    QCoro::Task<void> connectToP2P(const DiscoveredDevice &device) override;
    QString wifiDirectStatus() const override;
    std::optional<QString> wifiDirectPeerAddress() const override { return std::nullopt; }

    void addOrUpdateDevice(const DiscoveredDevice &device);

private:
    QCoro::Task<void> _refresh(bool forceRestart);
    QCoro::Task<void> _manageServicesForMode(TransferMode mode, QString name);
    QCoro::Task<void> _startWifi(QString name);
    QCoro::Task<void> _startBle(QString name, std::optional<int> ftpPort);
    QCoro::Task<void> _startDiscovery(QString name);
    void _pruneStaleDevices();
    void _runWatchdog();
    bool _isTransferActive() const;
    QString _name() const;
    void _restartBle(std::optional<int> ftpPort, std::chrono::milliseconds delay);

    void _onNearbyChanged();
    void _onP2PChanged();

    Dependencies _deps;
    NearbyNotifier *_nearby = nullptr;
    P2PNotifier *_p2p = nullptr;
    std::optional<QString> _lastNearbyEndpoint;
    std::function<void(const QString &)> _onNearbyConnected;
    DiscoveryTimings _timings;
    std::function<TransferStateStatus()> _transferStatus;
    QString _myDeviceId;
    TransferMode _mode;
    FtpAdvert _ftp;
    std::optional<QString> _authToken;
    std::unique_ptr<DiscoveryService> _discoveryService;
    std::unique_ptr<BleDiscovery> _bleService;
    QTimer _pruneTimer;
    QTimer _watchdogTimer;
    bool _isStarting = false;
    bool _isManagingServices = false;
    bool _isRefreshing = false;
};

} // namespace tarnquill
