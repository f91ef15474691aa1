/*
 * Runs BLE advertising and scanning together: start() saves the name, addresses and FTP port,
 * advertises a record built from them and starts a low-energy scan; stop() halts both and clears
 * the flags. The _advertising and _scanning flags keep a repeated start() from rebuilding what
 * already runs, and the error handlers clear them so the next start() tries again. Each discovered
 * or updated device goes through _onDeviceInfo to handleScanResult, which hands parsed records to
 * the callback.
 */
#include "features/discovery/logic/bluetooth_discovery_service.h"

#include "core/log.h"
#include "features/discovery/logic/ble_record.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QLowEnergyController>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("BluetoothDiscoveryService"), message);
}

} // namespace

BluetoothDiscoveryService::BluetoothDiscoveryService(QString deviceId,
                                                     std::function<void(const DiscoveredDevice &)> onDeviceFound,
                                                     QObject *parent)
    : QObject(parent), _deviceId(std::move(deviceId)), _onDeviceFound(std::move(onDeviceFound))
{}

BluetoothDiscoveryService::~BluetoothDiscoveryService()
{
    // Stops the radio work before the unique_ptr members destroy the controller and agent.
    if (_scanner)
        _scanner->stop();
    if (_peripheral)
        _peripheral->stopAdvertising();
}

QCoro::Task<void> BluetoothDiscoveryService::start(QString name, QStringList addresses, std::optional<int> ftpPort)
{
    _name = name;
    _addresses = addresses;
    _ftpPort = ftpPort;
    try {
        // The default local adapter, used only to log its state and to skip advertising when there
        // is none.
        QBluetoothLocalDevice adapter;
        log(QStringLiteral("Bluetooth State: ") +
            (!adapter.isValid()                                           ? QStringLiteral("unavailable")
             : adapter.hostMode() == QBluetoothLocalDevice::HostPoweredOff ? QStringLiteral("off")
                                                                           : QStringLiteral("on")));

        // While already advertising, a new name or address list from this call is stored but not
        // advertised until stop() and another start().
        if (!_advertising) {
            if (!adapter.isValid()) {
                log(QStringLiteral("Advertising failed: no Bluetooth adapter"));
            } else {
                QLowEnergyAdvertisingData data;
                data.setServices({QBluetoothUuid(QString::fromLatin1(ble::serviceUuid))});
                data.setManufacturerData(ble::manufacturerId, ble::buildRecord(_deviceId, _name, _addresses, _ftpPort));
                data.setLocalName(_name);
                data.setIncludePowerLevel(false);
                // Replaces any earlier controller, destroying it.
                _peripheral.reset(QLowEnergyController::createPeripheral());
                connect(_peripheral.get(), &QLowEnergyController::errorOccurred, this,
                        [this](QLowEnergyController::Error) {
                            log(QStringLiteral("Advertising failed: ") + _peripheral->errorString());
                            _advertising = false;
                        });
                // The same data serves as both advertising data and scan response.
                _peripheral->startAdvertising(QLowEnergyAdvertisingParameters(), data, data);
                _advertising = true;
            }
        }

        if (!_scanning) {
            log(QStringLiteral("Starting BLE Scan (Permissive Filter)"));
            // A fresh agent each time; the previous one is destroyed when replaced.
            _scanner = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
            _scanner->setLowEnergyDiscoveryTimeout(0); // until stopped
            connect(_scanner.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                    &BluetoothDiscoveryService::_onDeviceInfo);
            // Updates are handled like discoveries, so a peer that keeps advertising is reported
            // again.
            connect(_scanner.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                    [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) { _onDeviceInfo(info); });
            connect(_scanner.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                    [this](QBluetoothDeviceDiscoveryAgent::Error) {
                        log(QStringLiteral("Scanning failed: ") + _scanner->errorString());
                        _scanning = false;
                    });
            // Set before start() so an error signalled while start() runs ends with the flag
            // false.
            _scanning = true;
            _scanner->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
        }
        log(QStringLiteral("Finished initialization attempt"));
    } catch (const std::exception &e) {
        log(QStringLiteral("Global init error: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<void> BluetoothDiscoveryService::stop()
{
    try {
        if (_scanner)
            _scanner->stop();
        if (_peripheral)
            _peripheral->stopAdvertising();
    } catch (const std::exception &e) {
        log(QStringLiteral("Error stopping BLE: ") + QString::fromUtf8(e.what()));
    }
    // Cleared even when stopping threw, so the next start() rebuilds both.
    _scanning = false;
    _advertising = false;
    log(QStringLiteral("Stopped BLE discovery"));
    co_return;
}

void BluetoothDiscoveryService::_onDeviceInfo(const QBluetoothDeviceInfo &info)
{
    // Devices without manufacturer data are skipped; only the first company id is read.
    const QList<quint16> ids = info.manufacturerIds();
    if (ids.isEmpty())
        return;
    const quint16 company = ids.first();
    // Rebuilds the entry as parseManufacturerData expects it: the 2-byte company id, then its
    // data.
    QByteArray entry;
    entry.append(char(company & 0xFF)).append(char(company >> 8)); // little-endian, as on the air
    entry.append(info.manufacturerData(company));
    handleScanResult(info.address().toString(), info.name(), entry);
}

void BluetoothDiscoveryService::handleScanResult(const QString &remoteId, const QString &advertisedName,
                                                 const QByteArray &manufacturerData)
{
    const ble::Parsed parsed = ble::parseManufacturerData(manufacturerData);
    if (parsed.kind == ble::Parsed::device) {
        if (_onDeviceFound)
            _onDeviceFound(parsed.found);
        return;
    }
    // Ignored results, such as data without the marker, are dropped silently.
    if (parsed.kind != ble::Parsed::malformed)
        return;
    log(QStringLiteral("Error parsing data from %1: %2").arg(remoteId, parsed.error));
    log(QStringLiteral("Raw Manuf Data: ") + QString::fromLatin1(manufacturerData.toHex()));
    if (advertisedName.isEmpty() || !_onDeviceFound)
        return;
    DiscoveredDevice fallback;
    fallback.id = remoteId;
    fallback.username = advertisedName;
    fallback.ip = QStringLiteral("0.0.0.0");
    fallback.port = 5000;
    fallback.type = DiscoveryType::ble;
    _onDeviceFound(fallback);
}

} // namespace tarnquill
