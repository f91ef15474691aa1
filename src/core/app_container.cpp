/*
 * Builds the application's state holders on demand. Each getter goes through lazy, which makes the
 * object on the first call and keeps it in a member slot until the container is destroyed. The
 * factory passes in the holders it needs by calling their getters in turn, so asking for one
 * holder can bring up a chain of others. discoveryNotifier, for example, reaches the session,
 * transfer, local address, Nearby, Wi-Fi Direct and FTP server holders. Holders that need work at
 * shutdown register a named step with the LifecycleWatcher when they are made. A factory must not
 * reach its own getter, since the slot is filled only after the factory returns.
 */
#include "core/app_container.h"

#include "core/lifecycle/lifecycle_watcher.h"
#include "core/preferences_store.h"
#include "core/providers/app_language_notifier.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/logic/bluetooth_discovery_service.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/history/providers/history_notifier.h"
#include "features/security/logic/identity_key.h"
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "features/transfer/providers/ftp_client_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"

namespace tarnquill {

// Nothing is built here. The config and platform services are kept for the factories below, and
// each holder appears on the first call to its getter.
AppContainer::AppContainer(AppConfig config, Platform platform, QObject *parent)
    : QObject(parent), _config(std::move(config)), _platform(std::move(platform))
{}

// Members go in reverse order of declaration: holders that watch others (the
// localization) before those they watch, the preferences store last.
AppContainer::~AppContainer() = default;

// Every settings holder reads and writes through this one store, opened in the resolved profile
// folder, so instances with different --profile values keep separate settings.
PreferencesStore &AppContainer::preferences()
{
    return lazy(_preferences, [this] { return std::make_unique<PreferencesStore>(_config.resolvedProfileDir()); });
}

DeviceIdNotifier &AppContainer::deviceIdNotifier()
{
    return lazy(_deviceId, [this] { return std::make_unique<DeviceIdNotifier>(preferences()); });
}

DeviceNameNotifier &AppContainer::deviceNameNotifier()
{
    // The platform must supply deviceInfo, which is dereferenced here.
    return lazy(_deviceName,
                [this] { return std::make_unique<DeviceNameNotifier>(preferences(), *_platform.deviceInfo); });
}

DownloadPathNotifier &AppContainer::downloadPathNotifier()
{
    // The platform must supply folders, which is dereferenced here.
    return lazy(_downloadPath,
                [this] { return std::make_unique<DownloadPathNotifier>(preferences(), *_platform.folders); });
}

UseDefaultPathNotifier &AppContainer::useDefaultPathNotifier()
{
    return lazy(_useDefaultPath, [this] { return std::make_unique<UseDefaultPathNotifier>(preferences()); });
}

WifiDiscoveryNotifier &AppContainer::wifiDiscoveryNotifier()
{
    return lazy(_wifiDiscovery, [this] { return std::make_unique<WifiDiscoveryNotifier>(preferences()); });
}

BluetoothDiscoveryNotifier &AppContainer::bluetoothDiscoveryNotifier()
{
    return lazy(_bluetoothDiscovery, [this] { return std::make_unique<BluetoothDiscoveryNotifier>(preferences()); });
}

P2PDiscoveryNotifier &AppContainer::p2pDiscoveryNotifier()
{
    return lazy(_p2pDiscovery, [this] { return std::make_unique<P2PDiscoveryNotifier>(preferences()); });
}

TransferActionNotifier &AppContainer::transferActionNotifier()
{
    return lazy(_transferAction, [this] { return std::make_unique<TransferActionNotifier>(preferences()); });
}

AppLanguageNotifier &AppContainer::appLanguageNotifier()
{
    return lazy(_appLanguage, [this] { return std::make_unique<AppLanguageNotifier>(preferences()); });
}

HistoryNotifier &AppContainer::historyNotifier()
{
    return lazy(_history, [this] {
        auto history = std::make_unique<HistoryNotifier>(preferences());
        // Entries of the last moments before the window closes are saved, not dropped.
        lifecycleWatcher().registerStep(QStringLiteral("history flush"),
                                        [notifier = history.get()]() -> QCoro::Task<void> {
                                            notifier->flush();
                                            co_return;
                                        });
        return history;
    });
}

TrustedDevicesNotifier &AppContainer::trustedDevicesNotifier()
{
    return lazy(_trustedDevices, [this] { return std::make_unique<TrustedDevicesNotifier>(preferences()); });
}

const IdentityKey &AppContainer::identityKey()
{
    return lazy(_identityKey, [this] {
        // When loadOrCreate throws, the slot stays empty and the next call tries again.
        return std::make_unique<IdentityKey>(IdentityKey::loadOrCreate(_config.resolvedProfileDir()));
    });
}

ConnectionNotifier &AppContainer::connectionNotifier()
{
    return lazy(_connection, [this] {
        // The braced dependencies are built left to right, so the device id, device name, trusted
        // devices, identity key and download path holders exist before the session controller. A
        // throwing identity key stops the controller from being made.
        return std::make_unique<ConnectionNotifier>(
            ConnectionNotifier::Dependencies{_config.sessionPort, _config.portalPort, deviceIdNotifier(),
                                             deviceNameNotifier(), trustedDevicesNotifier(), identityKey(),
                                             downloadPathNotifier(), _config.webSocketPort, _config.bindAddress(),
                                             _config.portalFontUrl});
    });
}

TransferNotifier &AppContainer::transferNotifier()
{
    return lazy(_transfer, [this] {
        auto transfer = std::make_unique<TransferNotifier>(TransferNotifier::Dependencies{
            connectionNotifier(), deviceIdNotifier(), trustedDevicesNotifier(), historyNotifier(),
            downloadPathNotifier(), _platform.wakeLock});
        // Links the two controllers both ways: the transfer controller was given the session, and
        // the session now gets a raw pointer back to the transfer controller.
        connectionNotifier().setTransferControl(transfer.get());
        lifecycleWatcher().registerStep(QStringLiteral("transfer reset"),
                                        [notifier = transfer.get()]() -> QCoro::Task<void> {
                                            notifier->reset();
                                            co_return;
                                        });
        return transfer;
    });
}

TransferModeNotifier &AppContainer::transferModeNotifier()
{
    // This holder has no dependencies, so its factory captures nothing.
    return lazy(_transferMode, [] { return std::make_unique<TransferModeNotifier>(); });
}

LocalIpNotifier &AppContainer::localIpNotifier()
{
    return lazy(_localIps, [this] {
        auto addresses = std::make_unique<LocalIpNotifier>();
        // The web portal's address follows this computer's addresses.
        ConnectionNotifier &connection = connectionNotifier();
        // Seeds the session controller with the addresses known now, because the connection below
        // fires only on later changes.
        connection.setLocalAddresses(addresses->addresses());
        // The session controller is the context object, so this connection ends if the controller
        // is destroyed. On each change the lambda reads the holder's current list.
        QObject::connect(addresses.get(), &StateHolder::changed, &connection,
                         [&connection, notifier = addresses.get()] { connection.setLocalAddresses(notifier->addresses()); });
        return addresses;
    });
}

DiscoveryNotifier &AppContainer::discoveryNotifier()
{
    return lazy(_discovery, [this] {
        DiscoveryServiceOptions lan;
        // LAN presence uses the configured discovery port. The other LAN options are set only in
        // the loopback case below.
        lan.port = _config.discoveryPort;
        // BLE discovery is handed over as a factory that takes an id and a found-device callback.
        // Clearing it below is how the loopback case leaves the radio out.
        std::function<std::unique_ptr<BleDiscovery>(QString, std::function<void(const DiscoveredDevice &)>)> ble =
            [](QString id, std::function<void(const DiscoveredDevice &)> onFound) -> std::unique_ptr<BleDiscovery> {
            return std::make_unique<BluetoothDiscoveryService>(std::move(id), std::move(onFound));
        };
        // An instance kept to this machine (--listen 127.0.0.1) announces itself on loopback
        // only and leaves the radio alone.
        const QHostAddress bound = _config.bindAddress();
        if (bound.isLoopback()) {
            lan.bindAddress = bound;
            lan.targets = [bound] { return QList<QHostAddress>{bound}; };
            ble = nullptr;
        }
        auto discovery = std::make_unique<DiscoveryNotifier>(DiscoveryNotifier::Dependencies{
            deviceIdNotifier(), deviceNameNotifier(), transferModeNotifier(), localIpNotifier(), connectionNotifier(),
            lan, std::move(ble)});
        // Creates the Nearby and Wi-Fi Direct holders if they don't exist yet, and links them to
        // discovery by raw pointer.
        discovery->setRadioLinks(&nearbyNotifier(), &p2pNotifier());
        TransferNotifier &transfer = transferNotifier();
        transfer.setDiscovery(discovery.get());
        // These callbacks capture the transfer controller by reference. It is owned by this
        // container and is declared before _discovery, so it outlives the discovery holder.
        discovery->setOnNearbyConnected([&transfer](const QString &endpoint) { transfer.prepareForBluetoothTransfer(endpoint); });
        discovery->setTransferStatus([&transfer] { return transfer.state().status; });
        // Peers learn the FTP server's port and credentials from the announcements while
        // it runs.
        FtpServerNotifier &ftp = ftpServerNotifier();
        auto advertise = [notifier = discovery.get(), &ftp] {
            const FtpServerState &s = ftp.state();
            // Example: a running server on port 2121 is advertised with that port, its username
            // and its password. Once the server stops, an empty FtpAdvert replaces it.
            notifier->setFtpServer(s.isRunning ? FtpAdvert{s.port, s.username, s.password} : FtpAdvert{});
        };
        // Runs once now, so an FTP server started before discovery existed is advertised straight
        // away.
        advertise();
        // Discovery is the context object, so these updates stop when it is destroyed.
        QObject::connect(&ftp, &StateHolder::changed, discovery.get(), advertise);
        lifecycleWatcher().registerStep(QStringLiteral("discovery stop"),
                                        [notifier = discovery.get()]() -> QCoro::Task<void> {
                                            // Unlike the other steps, this step completes only
                                            // after stopAllServices has finished.
                                            co_await notifier->stopAllServices();
                                        });
        return discovery;
    });
}

P2PNotifier &AppContainer::p2pNotifier()
{
    return lazy(_p2p, [this] {
        // Built over an unavailable service; its stop step is registered all the same.
        auto p2p = std::make_unique<P2PNotifier>(std::make_unique<UnavailableP2PService>());
        lifecycleWatcher().registerStep(QStringLiteral("Wi-Fi Direct stop"),
                                        [notifier = p2p.get()]() -> QCoro::Task<void> {
                                            notifier->stopAutoDiscovery();
                                            co_return;
                                        });
        return p2p;
    });
}

NearbyNotifier &AppContainer::nearbyNotifier()
{
    return lazy(_nearby, [this] {
        // The service is kept in its own member because the notifier is given a reference to it.
        // _nearbyService is declared before _nearby, so it is destroyed after the notifier.
        _nearbyService = std::make_unique<NearbyP2PService>(std::make_unique<UnavailableNearbyPlatform>());
        return std::make_unique<NearbyNotifier>(*_nearbyService);
    });
}

FtpServerNotifier &AppContainer::ftpServerNotifier()
{
    return lazy(_ftpServer, [this] {
        auto ftp = std::make_unique<FtpServerNotifier>(
            FtpServerNotifier::Dependencies{downloadPathNotifier(), _config.ftpPort, _config.bindAddress()});
        lifecycleWatcher().registerStep(QStringLiteral("FTP server stop"),
                                        [notifier = ftp.get()]() -> QCoro::Task<void> {
                                            notifier->stopServer();
                                            co_return;
                                        });
        return ftp;
    });
}

FtpClientNotifier &AppContainer::ftpClientNotifier()
{
    return lazy(_ftpClient, [this] {
        // Same pattern as Nearby: the service lives in its own member, declared before the
        // notifier that is given it.
        _ftpClientService = std::make_unique<FtpClientService>();
        return std::make_unique<FtpClientNotifier>(*_ftpClientService, historyNotifier());
    });
}

ActiveLocalization &AppContainer::localization()
{
    // Built over the language setting holder and the platform locale.
    return lazy(_localization,
                [this] { return std::make_unique<ActiveLocalization>(appLanguageNotifier(), _platform.locale); });
}

LifecycleWatcher &AppContainer::lifecycleWatcher()
{
    // Created by whichever holder first registers a shutdown step, or by a caller that asks for it
    // directly; it needs nothing else.
    return lazy(_lifecycle, [] { return std::make_unique<LifecycleWatcher>(); });
}

} // namespace tarnquill
