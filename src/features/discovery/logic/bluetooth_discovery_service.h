#pragma once

#include "features/discovery/logic/ble_discovery.h"

#include <QBluetoothDeviceInfo>
#include <QObject>

#include <functional>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;

namespace tarnquill {

// BLE discovery on Qt Bluetooth: advertises this device's short record in the
// manufacturer data and scans for the same record from others. Without an adapter (or
// without BlueZ) every step logs its failure and the LAN keeps discovering.
class BluetoothDiscoveryService : public QObject, public BleDiscovery
{
    Q_OBJECT
public:
    BluetoothDiscoveryService(QString deviceId, std::function<void(const DiscoveredDevice &)> onDeviceFound,
                              QObject *parent = nullptr);
    ~BluetoothDiscoveryService() override;

    QCoro::Task<void> start(QString name, QStringList addresses, std::optional<int> ftpPort) override;
    QCoro::Task<void> stop() override;

    bool isScanning() const { return _scanning; }
    bool isAdvertising() const { return _advertising; }
    // One scan result: the remote device's id, its advertised name, and its first
    // manufacturer-data entry (company id, then data).
    void handleScanResult(const QString &remoteId, const QString &advertisedName, const QByteArray &manufacturerData);

private:
    void _onDeviceInfo(const QBluetoothDeviceInfo &info);

    QString _deviceId;
    std::function<void(const DiscoveredDevice &)> _onDeviceFound;
    QString _name = QStringLiteral("Unknown Device");
    QStringList _addresses;
    std::optional<int> _ftpPort;
    bool _scanning = false;
    bool _advertising = false;
    std::unique_ptr<QLowEnergyController> _peripheral;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> _scanner;
};

} // namespace tarnquill
