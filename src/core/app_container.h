#pragma once

#include "core/app_config.h"
#include "core/logic/app_version.h"
#include "platform/platform.h"

#include <QObject>

#include <memory>

namespace tarnquill {

class ActiveLocalization;
class AppLanguageNotifier;
class BluetoothDiscoveryNotifier;
class ConnectionNotifier;
class DeviceIdNotifier;
class DeviceNameNotifier;
class DiscoveryNotifier;
class LocalIpNotifier;
class NearbyNotifier;
class NearbyP2PService;
class P2PNotifier;
class TransferModeNotifier;
class DownloadPathNotifier;
class FtpClientNotifier;
class FtpClientService;
class FtpServerNotifier;
class HistoryNotifier;
class IdentityKey;
class LifecycleWatcher;
class P2PDiscoveryNotifier;
class PreferencesStore;
class TransferActionNotifier;
class TransferNotifier;
class TrustedDevicesNotifier;
class UseDefaultPathNotifier;
class WifiDiscoveryNotifier;

// Creates every state holder on first use, hands each its collaborators, and keeps it
// for the life of the process. The window, tarnquill-cli and tests each build one; tests
// give it a temporary profile and their own platform services.
class AppContainer : public QObject
{
    Q_OBJECT
public:
    explicit AppContainer(AppConfig config, Platform platform = Platform::system(), QObject *parent = nullptr);
    ~AppContainer() override;

    const AppConfig &config() const { return _config; }
    const Platform &platform() const { return _platform; }
    AppVersion &version() { return _version; }

    PreferencesStore &preferences();
    DeviceIdNotifier &deviceIdNotifier();
    DeviceNameNotifier &deviceNameNotifier();
    DownloadPathNotifier &downloadPathNotifier();
    UseDefaultPathNotifier &useDefaultPathNotifier();
    WifiDiscoveryNotifier &wifiDiscoveryNotifier();
    BluetoothDiscoveryNotifier &bluetoothDiscoveryNotifier();
    P2PDiscoveryNotifier &p2pDiscoveryNotifier();
    TransferActionNotifier &transferActionNotifier();
    AppLanguageNotifier &appLanguageNotifier();
    HistoryNotifier &historyNotifier();
    TrustedDevicesNotifier &trustedDevicesNotifier();
    // This installation's identity key; throws when it can neither be read nor stored.
    const IdentityKey &identityKey();
    // The session controller; its listener starts right after it is first made.
    ConnectionNotifier &connectionNotifier();
    // The transfer controller; it takes over the session's transfer messages when made.
    TransferNotifier &transferNotifier();
    TransferModeNotifier &transferModeNotifier();
    LocalIpNotifier &localIpNotifier();
    // The nearby devices; LAN presence (and BLE where there is Bluetooth) start right after
    // it is first made.
    DiscoveryNotifier &discoveryNotifier();
    // Wi-Fi Direct and Nearby Connections; this desktop has neither, so they report nothing.
    P2PNotifier &p2pNotifier();
    NearbyNotifier &nearbyNotifier();
    // The upload-only FTP server; it runs only when asked to.
    FtpServerNotifier &ftpServerNotifier();
    // The client side of the FTP explorer.
    FtpClientNotifier &ftpClientNotifier();
    ActiveLocalization &localization();
    LifecycleWatcher &lifecycleWatcher();

private:
    template <typename T, typename Make> T &lazy(std::unique_ptr<T> &slot, Make &&make)
    {
        if (!slot)
            slot = make();
        return *slot;
    }

    AppConfig _config;
    Platform _platform;
    AppVersion _version;

    std::unique_ptr<PreferencesStore> _preferences;
    std::unique_ptr<DeviceIdNotifier> _deviceId;
    std::unique_ptr<DeviceNameNotifier> _deviceName;
    std::unique_ptr<DownloadPathNotifier> _downloadPath;
    std::unique_ptr<UseDefaultPathNotifier> _useDefaultPath;
    std::unique_ptr<WifiDiscoveryNotifier> _wifiDiscovery;
    std::unique_ptr<BluetoothDiscoveryNotifier> _bluetoothDiscovery;
    std::unique_ptr<P2PDiscoveryNotifier> _p2pDiscovery;
    std::unique_ptr<TransferActionNotifier> _transferAction;
    std::unique_ptr<AppLanguageNotifier> _appLanguage;
    std::unique_ptr<HistoryNotifier> _history;
    std::unique_ptr<TrustedDevicesNotifier> _trustedDevices;
    std::unique_ptr<IdentityKey> _identityKey;
    std::unique_ptr<ConnectionNotifier> _connection;
    // After the session controller: destroyed first, while the session still exists.
    std::unique_ptr<TransferNotifier> _transfer;
    std::unique_ptr<TransferModeNotifier> _transferMode;
    std::unique_ptr<LocalIpNotifier> _localIps;
    std::unique_ptr<P2PNotifier> _p2p;
    std::unique_ptr<NearbyP2PService> _nearbyService;
    std::unique_ptr<NearbyNotifier> _nearby;
    std::unique_ptr<FtpServerNotifier> _ftpServer;
    std::unique_ptr<FtpClientService> _ftpClientService;
    std::unique_ptr<FtpClientNotifier> _ftpClient;
    // After the transfer controller and the FTP server, which it watches: destroyed first.
    std::unique_ptr<DiscoveryNotifier> _discovery;
    std::unique_ptr<ActiveLocalization> _localization;
    std::unique_ptr<LifecycleWatcher> _lifecycle;
};

} // namespace tarnquill
