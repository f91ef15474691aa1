#pragma once

#include "platform/device_info.h"
#include "platform/standard_folders.h"
#include "platform/system_locale.h"
#include "platform/wake_lock.h"

#include <memory>

namespace tarnquill {

// The platform services the core depends on. The app and the CLI use the system's; tests
// hand in their own (a temporary Downloads folder, a fixed list of languages).
struct Platform
{
    std::shared_ptr<DeviceInfo> deviceInfo;
    std::shared_ptr<StandardFolders> folders;
    std::shared_ptr<SystemLocale> locale;
    std::shared_ptr<WakeLock> wakeLock;

    static Platform system()
    {
        return Platform{std::make_shared<SystemDeviceInfo>(), std::make_shared<SystemStandardFolders>(),
                        std::make_shared<QtSystemLocale>(), std::make_shared<DbusWakeLock>()};
    }
};

} // namespace tarnquill
