#pragma once

#include "core/app_container.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/logic/discovered_device.h"
#include "support/test_support.h"

#include <QTest>

#include <memory>

namespace tarnquill::test {

// How discovery would show `container`'s core, serving on loopback, to another device.
inline DiscoveredDevice deviceOf(AppContainer &container, const QString &name)
{
    DiscoveredDevice device;
    device.id = container.deviceIdNotifier().deviceId();
    device.username = name;
    device.ip = QStringLiteral("127.0.0.1");
    device.port = container.connectionNotifier().sessionPort();
    return device;
}

// One whole core with its own profile and identity, serving on loopback: the other device
// in tests that need two.
struct LoopbackCore
{
    Sandbox sandbox;
    std::unique_ptr<AppContainer> container;
    QString name;

    explicit LoopbackCore(const QString &deviceName) : name(deviceName)
    {
        sandbox.deviceInfo->name = deviceName;
        container = sandbox.container();
        container->deviceIdNotifier().initialize();
    }

    ConnectionNotifier &connection() { return container->connectionNotifier(); }
    QString id() { return container->deviceIdNotifier().deviceId(); }
    quint16 port()
    {
        if (!QTest::qWaitFor([this] { return connection().sessionPort() != 0; }, 5000))
            qWarning("the session listener did not start within 5 s");
        return connection().sessionPort();
    }
    // How discovery would show this core to another, once its listener is up.
    DiscoveredDevice asDevice()
    {
        port();
        return deviceOf(*container, name);
    }
};

} // namespace tarnquill::test
