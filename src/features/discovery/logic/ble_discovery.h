#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace tarnquill {

// A BLE advertiser and scanner, built once per start with what it advertises.
class BleDiscovery
{
public:
    virtual ~BleDiscovery() = default;
    // Never throws: every failure is logged.
    virtual QCoro::Task<void> start(QString name, QStringList addresses, std::optional<int> ftpPort) = 0;
    virtual QCoro::Task<void> stop() = 0;
};

// What the FTP server advertises while it runs.
struct FtpAdvert
{
    std::optional<int> port;
    std::optional<QString> user;
    std::optional<QString> pass;
    bool operator==(const FtpAdvert &) const = default;
};

} // namespace tarnquill
