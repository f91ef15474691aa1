/*
 * Checks how the device id is created and kept. The notifier's initialize returns the text stored
 * under prefkeys::deviceUniqueId in the profile's preferences, or creates a version 4 UUID, stores
 * it and returns it. Before initialize, deviceId reports a fallback for the whole process that is
 * never stored. Each test uses its own sandbox profile, and containers built from one sandbox
 * share its stored preferences.
 */
#include "core/preferences_store.h"
#include "core/uuid.h"
#include "features/connection/providers/device_id_notifier.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

namespace {
// Lower-case version 4 UUID: the version digit is 4 and the variant digit is one of 8, 9, a or b.
const QRegularExpression
    uuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
}

class DeviceIdTest : public QObject
{
    Q_OBJECT

private slots:
    void createdOnceAndKeptAcrossLaunches()
    {
        test::Sandbox sandbox;
        QString first;
        {
            // The inner scope destroys the first container before the second one is built, so the
            // second id can only come from storage, as after a relaunch.
            auto container = sandbox.container();
            QVERIFY(!container->preferences().contains(QLatin1String(prefkeys::deviceUniqueId)));
            first = container->deviceIdNotifier().initialize();
            QVERIFY2(uuidV4.match(first).hasMatch(), qPrintable(first));
            QCOMPARE(container->preferences().getString(QLatin1String(prefkeys::deviceUniqueId)), first);
        }
        auto second = sandbox.container();
        QCOMPARE(second->deviceIdNotifier().initialize(), first);
        QCOMPARE(second->deviceIdNotifier().deviceId(), first);
    }

    void aStoredIdIsUsedUnchanged()
    {
        test::Sandbox sandbox;
        const QString odd = QStringLiteral("Not-A-UUID at all");
        // Any stored text is returned as it is; initialize neither validates nor replaces an
        // existing value.
        PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::deviceUniqueId), odd);
        auto container = sandbox.container();
        QCOMPARE(container->deviceIdNotifier().initialize(), odd);
        QCOMPARE(container->preferences().getString(QLatin1String(prefkeys::deviceUniqueId)), odd);
    }

    void beforeInitializeAnUnstoredPerProcessFallbackIsUsed()
    {
        test::Sandbox one;
        test::Sandbox two;
        auto a = one.container();
        auto b = two.container();
        const QString fallback = a->deviceIdNotifier().deviceId();
        QVERIFY(uuidV4.match(fallback).hasMatch());
        // Two unrelated sandboxes see the same fallback, so it belongs to the process and not to a
        // profile.
        QCOMPARE(b->deviceIdNotifier().deviceId(), fallback);
        QVERIFY(!a->deviceIdNotifier().isInitialized());
        QVERIFY(!a->preferences().contains(QLatin1String(prefkeys::deviceUniqueId)));

        QSignalSpy changed(&a->deviceIdNotifier(), &StateHolder::changed);
        const QString stored = a->deviceIdNotifier().initialize();
        // The stored id is newly created rather than the fallback being promoted, and the switch
        // raises exactly one changed signal.
        QVERIFY(stored != fallback);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(a->deviceIdNotifier().deviceId(), stored);
    }

    void freshIdsAreRandomVersion4()
    {
        QSet<QString> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString id = createUuidV4();
            QVERIFY2(uuidV4.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // No duplicates appear among the 2000 ids.
        QCOMPARE(seen.size(), 2000);
    }
};

int runDeviceIdTest(int argc, char **argv)
{
    DeviceIdTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "device_id_test.moc"
