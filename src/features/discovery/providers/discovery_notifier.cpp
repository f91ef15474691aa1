/*
 * Holds the list of nearby devices seen by every discovery channel and runs the services that feed
 * it. The constructor copies the device id, transfer mode and auth token from their holders and
 * reacts to changes. A new id stops everything and restarts under it; a name or IP change restarts
 * BLE advertising; a mode change reapplies services; a token change updates the LAN announcement.
 * Services start through _manageServicesForMode or the delayed _startDiscovery, which also runs
 * the prune and watchdog timers. The flags _isStarting, _isManagingServices and _isRefreshing keep
 * these paths from overlapping. Every report, whether LAN, BLE, Nearby or Wi-Fi Direct, goes
 * through addOrUpdateDevice.
 */
#include "features/discovery/providers/discovery_notifier.h"

#include "core/await_within.h"
#include "core/log.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/transfer/logic/p2p_peer_match.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/transfer/logic/transfer_messages.h"

#include <QCoroTimer>
#include <QRegularExpression>

#include <algorithm>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("DiscoveryNotifier"), message);
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Address-like and "qr_" ids are never matched by prefix in isSameDeviceId; they match only when
// equal.
bool isSynthetic(const QString &id)
{
    return DiscoveredDevice::isAddressLikeId(id) || id.startsWith(QLatin1String("qr_"));
}

// "  My   Laptop " becomes "my laptop", so names differing only in case or spacing count as the
// same device.
QString normalisedName(const QString &name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return name.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

// The existing entry wins; the new report only fills in details, and lastSeen takes the later of
// the two times.
DiscoveredDevice mergedWithLatest(const DiscoveredDevice &entry, const DiscoveredDevice &device)
{
    DiscoveredDevice merged = entry.mergeFallbackDetailsFrom(device);
    merged.lastSeen = std::max(entry.lastSeen, device.lastSeen);
    // A typed address is only a stand-in: once the peer speaks for itself, its own name
    // replaces "Manual Device" along with its id.
    if (entry.id.startsWith(QLatin1String("manual_")) && !DiscoveredDevice::isAddressLikeId(device.id) &&
        !DiscoveredDevice::isUnknownName(device.username))
        merged.username = device.username;
    return merged;
}

} // namespace

DiscoveryNotifier::DiscoveryNotifier(Dependencies dependencies, DiscoveryTimings timings, QObject *parent)
    : Notifier(QList<DiscoveredDevice>{}, parent), _deps(std::move(dependencies)), _timings(timings)
{
    _myDeviceId = _deps.deviceId.deviceId();
    _mode = _deps.transferMode.mode();
    _authToken = _deps.connection.state().authToken;
    connect(&_pruneTimer, &QTimer::timeout, this, &DiscoveryNotifier::_pruneStaleDevices);
    connect(&_watchdogTimer, &QTimer::timeout, this, &DiscoveryNotifier::_runWatchdog);

    // A new device id is a new device: everything starts over under it.
    connect(&_deps.deviceId, &StateHolder::changed, this, [this] {
        const QString id = _deps.deviceId.deviceId();
        if (id == _myDeviceId)
            return;
        // A detached coroutine; the QPointer is checked after the await because the notifier may
        // be destroyed while services stop.
        [](QPointer<DiscoveryNotifier> self, QString next) -> QCoro::Task<void> {
            co_await self->stopAllServices();
            if (!self)
                co_return;
            self->_myDeviceId = next;
            // The list is emptied because its devices were seen under the old id.
            self->setState({});
            self->_manageServicesForMode(self->_mode, self->_name());
        }(this, id);
    });
    // The LAN service takes the new name from its next datagram, but BLE advertising must be
    // restarted to carry it.
    connect(&_deps.deviceName, &StateHolder::changed, this, [this] {
        const QString name = _name();
        if (_discoveryService)
            _discoveryService->setUsername(name);
        if (_bleService) {
            log(QStringLiteral("Name changed. Refreshing BLE advertising..."));
            _restartBle(std::nullopt, std::chrono::milliseconds(0));
        }
    });
    connect(&_deps.transferMode, &StateHolder::changed, this, [this] {
        const TransferMode next = _deps.transferMode.mode();
        if (next == _mode)
            return;
        log(QStringLiteral("Mode changed from %1 to %2. Updating services...")
                .arg(transferModeName(_mode), transferModeName(next)));
        _mode = next;
        _manageServicesForMode(next, _name());
    });
    connect(&_deps.localIps, &StateHolder::changed, this, [this] {
        log(QStringLiteral("Local IPs changed: [%1]").arg(_deps.localIps.addresses().join(QStringLiteral(", "))));
        if (_bleService) {
            log(QStringLiteral("Restarting BLE advertising with new IPs..."));
            // Unlike a name change, an IP change waits bleRestartDelay before BLE starts again.
            _restartBle(std::nullopt, _timings.bleRestartDelay);
        }
    });
    connect(&_deps.connection, &StateHolder::changed, this, [this] {
        const auto token = _deps.connection.state().authToken;
        // An unchanged token is ignored, so other connection changes do not touch the
        // announcement.
        if (token == _authToken)
            return;
        _authToken = token;
        if (_discoveryService)
            _discoveryService->setAuthToken(token);
    });
    // The services start right after the holder is made, not inside whoever made it.
    QTimer::singleShot(0, this, [this] {
        if (!_isStarting)
            _manageServicesForMode(_mode, _name());
    });
}

DiscoveryNotifier::~DiscoveryNotifier()
{
    _pruneTimer.stop();
    _watchdogTimer.stop();
    if (_discoveryService)
        _discoveryService->stop();
    if (auto ble = std::move(_bleService))
        ble->stop(); // runs until its first wait; nothing waits for it
}

QString DiscoveryNotifier::_name() const
{
    return _deps.deviceName.nameOrUnknown();
}

TransferMode DiscoveryNotifier::transferMode() const
{
    return _mode;
}

bool DiscoveryNotifier::_isTransferActive() const
{
    // Without a status callback, no transfer ever counts as active.
    return _transferStatus && isActiveTransferStatus(_transferStatus());
}

// --- services ------------------------------------------------------------------------

QCoro::Task<void> DiscoveryNotifier::_manageServicesForMode(TransferMode mode, QString name)
{
    // Guard against re-entry. _startWifi and _startBle are called without co_await, so each runs
    // up to its first suspension, and the flag is cleared while a BLE start may still be pending.
    if (_isManagingServices)
        co_return;
    _isManagingServices = true;
    switch (mode) {
    case TransferMode::ftp:
        _startWifi(name);
        // In ftp and wifiDirect modes, BLE advertises the current FTP port; bluetooth mode
        // advertises none.
        _startBle(name, _ftp.port);
        if (_p2p)
            _p2p->stopAutoDiscovery();
        break;
    case TransferMode::wifiDirect:
        _startWifi(name);
        _startBle(name, _ftp.port);
        log(QStringLiteral("P2P (Wi-Fi Direct) is not supported on Windows. Use FTP mode for cross-platform "
                           "transfer."));
        break;
    case TransferMode::bluetooth:
        _startWifi(name);
        if (_p2p)
            _p2p->stopAutoDiscovery();
        _startBle(name, std::nullopt);
        break;
    }
    _isManagingServices = false;
}

QCoro::Task<void> DiscoveryNotifier::_startWifi(QString name)
{
    // Only one LAN service exists at a time; rescan and stopAllServices clear the pointer so a new
    // one can be made.
    if (_discoveryService)
        co_return;
    _discoveryService = std::make_unique<DiscoveryService>(
        _myDeviceId, [this](const DiscoveredDevice &device) { addOrUpdateDevice(device); }, _deps.lanOptions);
    // FTP details are copied only while a port is set; the token is always copied, even when
    // empty.
    if (_ftp.port)
        _discoveryService->setFtp(_ftp.port, _ftp.user, _ftp.pass);
    _discoveryService->setAuthToken(_deps.connection.state().authToken);
    try {
        _discoveryService->start(name);
    } catch (const std::exception &e) {
        // The failed service stays until the next rescan, so it is not retried in a loop.
        log(QStringLiteral("Failed to start Wi-Fi discovery: ") + what(e));
    }
}

QCoro::Task<void> DiscoveryNotifier::_startBle(QString name, std::optional<int> ftpPort)
{
    // Without a BLE factory, or when the factory returns nothing, this mode simply runs without
    // BLE.
    if (_bleService || !_deps.makeBle)
        co_return;
    // The guard is needed because both the callback and the awaited start can outlive the
    // notifier.
    QPointer<DiscoveryNotifier> self(this);
    // Every BLE report is retagged as type ble before it is merged.
    _bleService = _deps.makeBle(_myDeviceId, [self](const DiscoveredDevice &device) {
        if (self)
            self->addOrUpdateDevice(device.copyWithType(DiscoveryType::ble));
    });
    if (!_bleService)
        co_return;
    try {
        co_await _bleService->start(name, _deps.localIps.addresses(), ftpPort);
    } catch (const std::exception &e) {
        if (self)
            log(QStringLiteral("Failed to start BLE discovery: ") + what(e));
    }
}

void DiscoveryNotifier::_restartBle(std::optional<int> ftpPort, std::chrono::milliseconds delay)
{
    if (auto old = std::move(_bleService)) {
        // Stopped in the background; the new advertiser does not wait for it.
        [](std::unique_ptr<BleDiscovery> ble) -> QCoro::Task<void> { co_await ble->stop(); }(std::move(old));
    }
    const QString name = _name();
    // The name is read now and captured; the new advertiser starts after the delay with the port
    // given here.
    QTimer::singleShot(delay, this, [this, name, ftpPort] { _startBle(name, ftpPort); });
}

QCoro::Task<void> DiscoveryNotifier::_startDiscovery(QString name)
{
    if (_isStarting)
        co_return;
    QPointer<DiscoveryNotifier> self(this);
    _isStarting = true;
    try {
        log(QStringLiteral("Starting guarded discovery sequence for mode: ") + transferModeName(_mode));
        // The start is delayed by startDelay; the notifier may be gone once the wait ends, so it
        // is checked before going on.
        co_await QCoro::sleepFor(_timings.startDelay);
        if (!self)
            co_return;
        co_await _startWifi(name);
        co_await _startBle(name, _ftp.port);
        if (!self)
            co_return;
        // The prune and watchdog timers start only on this path; _manageServicesForMode does not
        // start them.
        _pruneTimer.start(_timings.prunePeriod);
        _watchdogTimer.start(_timings.watchdogPeriod);
        log(QStringLiteral("Enabled discovery and watchdog for %1.").arg(transferModeName(_mode)));
    } catch (const std::exception &e) {
        log(QStringLiteral("Fatal error during discovery startup: ") + what(e));
    }
    // The flag lives in the notifier, so it is reset only while the notifier still exists.
    if (self)
        _isStarting = false;
}

// Does nothing while a start is already under way. Otherwise the LAN service stops at once, the
// BLE stop is awaited, the list is cleared, and the delayed start runs.
QCoro::Task<void> DiscoveryNotifier::rescan()
{
    if (_isStarting)
        co_return;
    QPointer<DiscoveryNotifier> self(this);
    if (auto lan = std::move(_discoveryService))
        lan->stop();
    if (auto ble = std::move(_bleService))
        co_await ble->stop();
    if (!self)
        co_return;
    _pruneTimer.stop();
    setState({});
    co_await _startDiscovery(_name());
}

void DiscoveryNotifier::refreshNearbyDevices(bool forceRestart)
{
    _refresh(forceRestart);
}

QCoro::Task<void> DiscoveryNotifier::_refresh(bool forceRestart)
{
    // A refresh is skipped while any other service path is running, and also during a transfer.
    if (_isRefreshing || _isManagingServices || _isStarting)
        co_return;
    if (_isTransferActive()) {
        log(QStringLiteral("Skipping nearby refresh during active transfer."));
        co_return;
    }
    if (forceRestart) {
        co_await rescan();
        co_return;
    }
    QPointer<DiscoveryNotifier> self(this);
    _isRefreshing = true;
    try {
        // A soft refresh starts only missing services. In ftp mode with LAN running but no BLE and
        // a factory present, services are reapplied; in bluetooth mode with BLE running, nothing
        // happens.
        if (((_mode == TransferMode::ftp || _mode == TransferMode::wifiDirect) && !_discoveryService) ||
            (!_bleService && _deps.makeBle))
            co_await _manageServicesForMode(_mode, _name());
    } catch (const std::exception &e) {
        log(QStringLiteral("Soft nearby refresh failed: ") + what(e));
    }
    if (self)
        _isRefreshing = false;
}

void DiscoveryNotifier::_runWatchdog()
{
    // The watchdog acts only on an empty list with nothing starting, no connection and no active
    // transfer.
    if (!state().isEmpty() || _isStarting || _deps.connection.state().status == ConnectionStatus::connected ||
        _isTransferActive())
        return;
    log(QStringLiteral("Watchdog: No devices found for 30s. Auto-refreshing services..."));
    // The rescan is not awaited; its flags keep a second tick from overlapping it.
    rescan();
}

void DiscoveryNotifier::_pruneStaleDevices()
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<DiscoveredDevice> kept;
    for (const DiscoveredDevice &device : state()) {
        // secsTo counts whole seconds, which are then compared in milliseconds. With staleAfter at
        // 15000, a device seen 14.9 s ago gives 14000 and is kept, while one seen 15 s ago gives
        // 15000 and is removed.
        if (device.lastSeen.secsTo(now) * 1000 < _timings.staleAfter.count())
            kept.append(device);
    }
    // State is set only when something was removed, so listeners are not notified for nothing.
    if (kept.size() != state().size())
        setState(std::move(kept));
}

QCoro::Task<void> DiscoveryNotifier::stopAllServices()
{
    QPointer<DiscoveryNotifier> self(this);
    log(QStringLiteral("Stopping all services for shutdown..."));
    // Both pointers are emptied before any await, so code that runs meanwhile sees no services.
    auto lan = std::move(_discoveryService);
    auto ble = std::move(_bleService);
    if (lan)
        lan->stop(); // closing a UDP socket does not wait
    if (ble) {
        try {
            // awaitWithin bounds the BLE stop by stopLimit; its failure is logged and shutdown
            // goes on.
            co_await awaitWithin(ble->stop(), _timings.stopLimit, QStringLiteral("BLE discovery"));
        } catch (const std::exception &e) {
            log(QStringLiteral("BLE discovery stop failed: ") + what(e));
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (!self)
        co_return;
    _pruneTimer.stop();
    _watchdogTimer.stop();
}

void DiscoveryNotifier::setFtpServer(const FtpAdvert &ftp)
{
    _ftp = ftp;
    if (_bleService) {
        log(QStringLiteral("FTP Server Status changed. Refreshing BLE advertisement..."));
        _restartBle(ftp.port, std::chrono::milliseconds(0));
    }
    if (_discoveryService) {
        // The user and password go to the LAN service only with a port; otherwise all three are
        // cleared.
        _discoveryService->setFtp(ftp.port, ftp.port ? ftp.user : std::nullopt, ftp.port ? ftp.pass : std::nullopt);
        log(QStringLiteral("Updated service FTP port to: ") +
            (ftp.port ? QString::number(*ftp.port) : QStringLiteral("null")));
    }
}

// --- the device list -----------------------------------------------------------------

bool DiscoveryNotifier::isSameDeviceId(const QString &a, const QString &b)
{
    // Comparison ignores case and outer spaces; an empty id never matches, even another empty one.
    const QString x = a.trimmed().toLower(), y = b.trimmed().toLower();
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y)
        return true;
    if (isSynthetic(x) || isSynthetic(y))
        return false;
    const QString &shorter = x.size() <= y.size() ? x : y;
    const QString &longer = x.size() <= y.size() ? y : x;
    // One id may be a prefix of the other if the shorter has more than three characters:
    // "ABCD1234" and "abcd" match, while "abc" and "abcdef" do not.
    return shorter.size() > 3 && longer.startsWith(shorter);
}

bool DiscoveryNotifier::matches(const DiscoveredDevice &e, const DiscoveredDevice &d)
{
    // Tests run from strongest to weakest: id, Nearby endpoint, Wi-Fi Direct MAC, usable IP, and
    // lastly the name.
    if (isSameDeviceId(e.id, d.id))
        return true;
    if (e.nearbyEndpointId && d.nearbyEndpointId && *e.nearbyEndpointId == *d.nearbyEndpointId)
        return true;
    if (e.p2pMac && d.p2pMac && *e.p2pMac == *d.p2pMac)
        return true;
    if (DiscoveredDevice::isUsableAddress(e.ip) && DiscoveredDevice::isUsableAddress(d.ip) &&
        e.ip.trimmed() == d.ip.trimmed())
        return true;
    // An unknown name on either side never matches by name.
    if (DiscoveredDevice::isUnknownName(e.username) || DiscoveredDevice::isUnknownName(d.username))
        return false;
    return normalisedName(e.username) == normalisedName(d.username);
}

QList<DiscoveredDevice> DiscoveryNotifier::compact(const QList<DiscoveredDevice> &devices)
{
    // Each device merges into the first entry it matches, so the result depends on input order;
    // the list is then sorted newest first, with ties kept in order.
    QList<DiscoveredDevice> result;
    for (const DiscoveredDevice &device : devices) {
        const auto it = std::find_if(result.begin(), result.end(),
                                     [&](const DiscoveredDevice &entry) { return matches(entry, device); });
        if (it == result.end())
            result.append(device);
        else
            *it = mergedWithLatest(*it, device);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const DiscoveredDevice &a, const DiscoveredDevice &b) { return a.lastSeen > b.lastSeen; });
    return result;
}

void DiscoveryNotifier::addOrUpdateDevice(const DiscoveredDevice &device)
{
    // Only an exact match to our own id is dropped here; the presence reader has already filtered
    // our own LAN echoes.
    if (device.id == _myDeviceId)
        return;
    QList<DiscoveredDevice> next = state();
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&](const DiscoveredDevice &entry) { return matches(entry, device); });
    if (it == next.end()) {
        // A new Wi-Fi Direct device without a platform is recorded as "android".
        next.append(!device.platform && device.type == DiscoveryType::p2p
                        ? device.copyWithPlatform(QStringLiteral("android"))
                        : device);
    } else {
        *it = mergedWithLatest(*it, device);
    }
    // compact runs after every insert because a merged entry can now match another entry in the
    // list.
    setState(compact(next));
}

void DiscoveryNotifier::addManualDevice(const QString &ip)
{
    DiscoveredDevice device;
    // The manual_ prefix lets mergedWithLatest replace "Manual Device" with the peer's own name
    // once the peer is heard.
    device.id = QStringLiteral("manual_") + ip;
    device.username = QStringLiteral("Manual Device");
    device.ip = ip;
    // 5000 is the same value as presence::sessionPort, the session port that peers announce.
    device.port = 5000;
    device.lastSeen = QDateTime::currentDateTime();
    device.type = DiscoveryType::wifi;
    device.isServer = false;
    addOrUpdateDevice(device);
    log(QStringLiteral("Manually added device at ") + ip);
}

std::optional<DiscoveredDevice> DiscoveryNotifier::findDevice(const QString &id) const
{
    // An exact id is preferred; the prefix match of isSameDeviceId is tried only when no exact one
    // exists.
    for (const DiscoveredDevice &device : state()) {
        if (device.id == id)
            return device;
    }
    for (const DiscoveredDevice &device : state()) {
        if (isSameDeviceId(device.id, id))
            return device;
    }
    return std::nullopt;
}

void DiscoveryNotifier::setRadioLinks(NearbyNotifier *nearby, P2PNotifier *p2p)
{
    _nearby = nearby;
    _p2p = p2p;
    if (_nearby)
        connect(_nearby, &StateHolder::changed, this, &DiscoveryNotifier::_onNearbyChanged);
    if (_p2p)
        connect(_p2p, &StateHolder::changed, this, &DiscoveryNotifier::_onP2PChanged);
}

void DiscoveryNotifier::_onNearbyChanged()
{
    // Nearby peers count only in wifiDirect and bluetooth modes.
    if (_mode != TransferMode::wifiDirect && _mode != TransferMode::bluetooth)
        return;
    const NearbyState &nearby = _nearby->state();
    for (const NearbyPeer &peer : nearby.peers) {
        const auto handshake = p2p::parseHandshake(peer.name);
        DiscoveredDevice device;
        // An id from the handshake in the peer's name wins; otherwise the endpoint id stands in,
        // together with the raw name.
        device.id = handshake.id.value_or(peer.endpointId);
        device.username = handshake.id ? handshake.name : peer.name;
        device.ip = peer.ip.value_or(QStringLiteral("0.0.0.0"));
        device.port = 0;
        device.platform = handshake.platform;
        device.nearbyEndpointId = peer.endpointId;
        device.type = DiscoveryType::nearby;
        addOrUpdateDevice(device);
    }
    const auto endpoint = nearby.connectedEndpointId;
    // The callback fires once per new connected endpoint, and only in bluetooth mode.
    if (endpoint && endpoint != _lastNearbyEndpoint && _mode == TransferMode::bluetooth) {
        log(QStringLiteral("Nearby connected. Triggering Bluetooth prepare..."));
        if (_onNearbyConnected)
            _onNearbyConnected(*endpoint);
    }
    // The endpoint is remembered in every mode, so a connection made before a switch to bluetooth
    // does not fire later.
    _lastNearbyEndpoint = endpoint;
}

void DiscoveryNotifier::_onP2PChanged()
{
    if (_mode != TransferMode::wifiDirect)
        return;
    for (const WifiDirectPeer &peer : _p2p->state().peers) {
        const auto handshake = p2p::parseHandshake(peer.deviceName);
        DiscoveredDevice device;
        device.id = handshake.id.value_or(peer.deviceAddress);
        device.username = handshake.id ? handshake.name : peer.deviceName;
        device.ip = QStringLiteral("0.0.0.0");
        device.port = 0;
        // The MAC lets later reports of the same peer match through matches even when the id
        // changes.
        device.p2pMac = peer.deviceAddress;
        device.platform = handshake.platform;
        device.type = DiscoveryType::p2p;
        addOrUpdateDevice(device);
    }
}

void DiscoveryNotifier::connectToNearby(const DiscoveredDevice &device)
{
    // The endpoint id is used when known; otherwise the device id is passed in its place.
    if (_nearby)
        _nearby->connect(device.nearbyEndpointId.value_or(device.id));
}

std::optional<QString> DiscoveryNotifier::connectedNearbyEndpoint() const
{
    return _nearby ? _nearby->state().connectedEndpointId : std::nullopt;
}

void DiscoveryNotifier::startWifiDirectDiscovery()
{
    if (_p2p)
        _p2p->startAutoDiscovery();
}

std::vector<WifiDirectPeer> DiscoveryNotifier::wifiDirectPeers() const
{
    return _p2p ? _p2p->state().peers : std::vector<WifiDirectPeer>{};
}

QString DiscoveryNotifier::wifiDirectStatus() const
{
    if (!_p2p)
        return QStringLiteral("P2PStatus.idle");
    // The status value indexes this table, so its order must follow the numbering of the P2P
    // status values.
    static const char *const names[] = {"idle", "discovering", "hosting", "connecting", "error"};
    return QStringLiteral("P2PStatus.") + QLatin1String(names[int(_p2p->state().status)]);
}

QCoro::Task<void> DiscoveryNotifier::connectToP2P(const DiscoveredDevice &)
{
    // Without a P2P link this finishes at once without doing anything.
    if (_p2p)
        co_await _p2p->connect();
}

} // namespace tarnquill
