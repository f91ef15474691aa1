/*
 * Reads this computer's host name from Qt, trimmed, and treats a blank name as an error.
 */
#include "platform/device_info.h"

#include <QSysInfo>

#include <stdexcept>

namespace tarnquill {

QString SystemDeviceInfo::computerName() const
{
    const QString name = QSysInfo::machineHostName().trimmed();
    // Because of the trim, a name made only of whitespace also throws.
    if (name.isEmpty())
        throw std::runtime_error("the system reports no computer name");
    return name;
}

} // namespace tarnquill
