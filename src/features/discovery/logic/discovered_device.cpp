#include "features/discovery/logic/discovered_device.h"

namespace tarnquill {

QString transferModeName(TransferMode mode)
{
    switch (mode) {
    case TransferMode::ftp:
        return QStringLiteral("TransferMode.ftp");
    case TransferMode::wifiDirect:
        return QStringLiteral("TransferMode.wifiDirect");
    case TransferMode::bluetooth:
        return QStringLiteral("TransferMode.bluetooth");
    }
    return {};
}

} // namespace tarnquill
