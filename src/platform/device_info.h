#pragma once

#include <QString>

namespace tarnquill {

// What the operating system tells about this computer.
class DeviceInfo
{
public:
    virtual ~DeviceInfo() = default;
    // The computer's name; throws std::runtime_error when the system cannot tell.
    virtual QString computerName() const = 0;
};

class SystemDeviceInfo final : public DeviceInfo
{
public:
    QString computerName() const override;
};

} // namespace tarnquill
