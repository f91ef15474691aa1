#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace tarnquill::ble {

constexpr char serviceUuid[] = "e0000001-0000-0000-0000-000000000000";
constexpr quint16 manufacturerId = 0xFFFF;

// The address a BLE advertisement carries: the first 192.168 one, else the first other
// private one, else the first IPv4 that is not loopback; nothing when none parses.
std::optional<QString> chooseAddress(const QStringList &addresses);

// The manufacturer-data record (after the company id): marker, 4-byte short id, IPv4,
// FTP port, platform code 3, and up to 7 bytes of the name cut at a character boundary.
QByteArray buildRecord(const QString &deviceId, const QString &name, const QStringList &addresses,
                       std::optional<int> ftpPort);

struct Parsed
{
    enum Kind { ignored, device, malformed };
    Kind kind = ignored;
    DiscoveredDevice found;
    QString error;
};
// Reads the first manufacturer-data entry of a scan result: the 2-byte company id and its
// data. Never throws.
Parsed parseManufacturerData(const QByteArray &entry);

} // namespace tarnquill::ble
