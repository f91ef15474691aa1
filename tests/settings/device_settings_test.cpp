/*
 * Tests the settings notifiers (device name, receive folder, discovery and default-path switches,
 * and the default transfer action) against a fresh Sandbox profile per test. Values are seeded
 * through a separate PreferencesStore on the sandbox profile before a container is built, so the
 * notifiers read them at construction. Building a second container on the same sandbox checks what
 * was persisted. Failures are forced by replacing the profile or the standard folders, and
 * expected debug messages are declared with ignoreMessage before the code that logs them. main
 * runs this suite and then the trusted-devices suite, OR-ing their exit codes.
 */
#include "core/preferences_store.h"
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

namespace {

// The receive-folder key as a QString, used both to seed the store and to check what the notifier
// wrote.
const QString downloadKey = QLatin1String(prefkeys::downloadPath);

// Makes every later write of the sandbox's store fail: the profile folder is replaced by a
// plain file, which stops even root.
void breakProfile(const test::Sandbox &sandbox)
{
    // QVERIFY in a void helper only returns from the helper; the calling test goes on, with the
    // failure recorded.
    QVERIFY(QDir(sandbox.profile()).removeRecursively());
    QFile blocker(sandbox.profile());
    // Opening for writing creates an empty file at the profile path; the QFile closes when it goes
    // out of scope.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
}

} // namespace

class DeviceSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // --- device name -----------------------------------------------------------------

    void deviceNameAtFirstRead_data()
    {
        QTest::addColumn<QVariant>("stored"); // null: absent
        QTest::addColumn<bool>("deviceInfoFails");
        QTest::addColumn<QString>("expected");
        // Only the stored name and whether the sandbox's device-info fake fails change between
        // rows; an empty stored string gives the same result as no entry.
        QTest::newRow("absent") << QVariant() << false << "test-host";
        QTest::newRow("empty counts as absent") << QVariant(QString("")) << false << "test-host";
        QTest::newRow("custom name") << QVariant(QString("Studio Mac")) << false << "Studio Mac";
        QTest::newRow("no device info") << QVariant() << true << "Unknown Device";
        QTest::newRow("custom name wins over failing info") << QVariant(QString("Desk")) << true << "Desk";
    }

    void deviceNameAtFirstRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, deviceInfoFails);
        QFETCH(QString, expected);
        test::Sandbox sandbox;
        sandbox.deviceInfo->fails = deviceInfoFails;
        // Written through its own store before the container exists, so the notifier sees it on
        // its first read.
        if (stored.isValid())
            PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::customDeviceName), stored.toString());
        // Declared only when the name falls back to device info and that fails; QTest fails the
        // test if a declared message never arrives.
        if (deviceInfoFails && !stored.isValid())
            QTest::ignoreMessage(QtDebugMsg, "DeviceNameNotifier: Error getting device info: no device information");
        auto container = sandbox.container();
        auto &name = container->deviceNameNotifier();
        // The state already holds data right after construction, so the first read completes
        // before the container accessor returns.
        QVERIFY(name.state().hasData());
        QCOMPARE(name.state().value(), expected);
    }

    void updateNameIsStoredAsGiven()
    {
        test::Sandbox sandbox;
        {
            auto container = sandbox.container();
            QSignalSpy changed(&container->deviceNameNotifier(), &StateHolder::changed);
            // Leading and trailing spaces and non-ASCII text must survive unchanged, both in
            // memory and through the store.
            container->deviceNameNotifier().updateName(QStringLiteral(" 작업실 PC "));
            // One emission when loading starts and one when the data is set.
            QCOMPARE(changed.count(), 2); // loading, then data
            QCOMPARE(container->deviceNameNotifier().nameOrUnknown(), QStringLiteral(" 작업실 PC "));
        }
        // A new container on the same sandbox reads the name back from disk.
        QCOMPARE(sandbox.container()->deviceNameNotifier().nameOrUnknown(), QStringLiteral(" 작업실 PC "));
    }

    void aFailedWriteBecomesAnErrorState()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &name = container->deviceNameNotifier();
        auto &wifi = container->wifiDiscoveryNotifier();
        // The profile is broken only after the container has loaded, so the initial reads succeed
        // and only the later writes fail.
        breakProfile(sandbox);

        name.updateName(QStringLiteral("New name")); // must not throw
        QVERIFY(name.state().hasError());
        QVERIFY(!name.state().errorMessage().isEmpty());
        // In the error state nameOrUnknown returns the fallback name rather than the name that
        // failed to save.
        QCOMPARE(name.nameOrUnknown(), QStringLiteral("Unknown Device"));

        wifi.toggle(false);
        QVERIFY(wifi.state().hasError());
        // A switch whose write failed reports its default (true here), not the false it was asked
        // for.
        QCOMPARE(wifi.value(), true); // readers fall back to the default
    }

    // --- receive folder --------------------------------------------------------------

    void theDefaultIsDownloadsCreatedWhenMissingAndNotStored()
    {
        test::Sandbox sandbox;
        // The sandbox's Downloads path does not exist before the container is built; building it
        // creates the folder but stores nothing.
        QVERIFY(!QFileInfo::exists(*sandbox.folders->downloadsPath));
        auto container = sandbox.container();
        QCOMPARE(container->downloadPathNotifier().path(), *sandbox.folders->downloadsPath);
        QVERIFY(QFileInfo(*sandbox.folders->downloadsPath).isDir());
        QVERIFY(!container->preferences().contains(downloadKey));
    }

    void documentsServeWhenDownloadsCannotBeUsed()
    {
        test::Sandbox sandbox;
        // A plain file where Downloads should be: it cannot be created.
        QDir().mkpath(QFileInfo(*sandbox.folders->downloadsPath).path());
        QFile blocker(*sandbox.folders->downloadsPath);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Matched by prefix only, since the reason text that follows is not fixed.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^DownloadPathNotifier: Cannot use Downloads directory: ")));
        auto container = sandbox.container();
        QCOMPARE(container->downloadPathNotifier().path(), *sandbox.folders->documentsPath);
    }

    void withNoStandardFolderTheHolderIsInErrorAndEnsureThrows()
    {
        test::Sandbox sandbox;
        // With neither standard folder available the notifier has nothing to fall back to, so it
        // reports an error and ensureAvailablePath throws.
        sandbox.folders->downloadsPath.reset();
        sandbox.folders->documentsPath.reset();
        auto container = sandbox.container();
        QVERIFY(container->downloadPathNotifier().state().hasError());
        QVERIFY_THROWS_EXCEPTION(std::exception, container->downloadPathNotifier().ensureAvailablePath());
    }

    void aDeletedStoredFolderFallsBackAndTheFallbackIsStored()
    {
        test::Sandbox sandbox;
        // A path that is never created inside the sandbox, standing for a stored folder that no
        // longer exists.
        const QString gone = sandbox.path(QStringLiteral("usb-stick/Incoming"));
        PreferencesStore(sandbox.profile()).setString(downloadKey, gone);
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("DownloadPathNotifier: Path is unavailable (%1); using %2 instead.")
                                       .arg(gone, *sandbox.folders->downloadsPath)));
        auto container = sandbox.container();
        QCOMPARE(container->downloadPathNotifier().path(), *sandbox.folders->downloadsPath);
        // The fallback is written back to the store, unlike the default case above, where nothing
        // is stored.
        QCOMPARE(container->preferences().getString(downloadKey), *sandbox.folders->downloadsPath);
    }

    void anExistingStoredFolderIsUsed()
    {
        test::Sandbox sandbox;
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        PreferencesStore(sandbox.profile()).setString(downloadKey, chosen);
        auto container = sandbox.container();
        QCOMPARE(container->downloadPathNotifier().path(), chosen);
    }

    void setPathStoresAnExistingFolderAndFallsBackForAMissingOne()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &path = container->downloadPathNotifier();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));

        path.setPath(chosen);
        QCOMPARE(path.path(), chosen);
        QCOMPARE(container->preferences().getString(downloadKey), chosen);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Path is unavailable")));
        // A missing folder is not kept: the notifier falls back to Downloads and stores that in
        // place of the missing path.
        path.setPath(sandbox.path(QStringLiteral("missing")));
        QCOMPARE(path.path(), *sandbox.folders->downloadsPath);
        QCOMPARE(container->preferences().getString(downloadKey), *sandbox.folders->downloadsPath);
    }

    void resetPathForgetsTheFolderUntilTheNextEnsure()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &path = container->downloadPathNotifier();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        path.setPath(chosen);

        // resetPath removes the key, yet path() already reports the Downloads default; only the
        // ensure call below writes it to the store.
        path.resetPath();
        QVERIFY(!container->preferences().contains(downloadKey));
        QCOMPARE(path.path(), *sandbox.folders->downloadsPath);

        QCOMPARE(path.ensureAvailablePath(), *sandbox.folders->downloadsPath);
        QCOMPARE(container->preferences().getString(downloadKey), *sandbox.folders->downloadsPath);
    }

    void ensureWithABlankPreferredPathIsEnsureWithoutOne()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        container->downloadPathNotifier().setPath(chosen);
        // A whitespace-only preferred path counts as none, so the stored folder is returned and
        // kept.
        QCOMPARE(container->downloadPathNotifier().ensureAvailablePath(QStringLiteral(" \t ")), chosen);
        QCOMPARE(container->preferences().getString(downloadKey), chosen);
    }

    void ensureWithAnExistingPreferredPathChangesNothing()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &path = container->downloadPathNotifier();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        const QString other = sandbox.makeFolder(QStringLiteral("other"));
        path.setPath(chosen);

        QSignalSpy changed(&path, &StateHolder::changed);
        // The preferred path is trimmed and returned, but it is used only for this call: it is not
        // stored, the state does not change and nothing is emitted.
        QCOMPARE(path.ensureAvailablePath(QStringLiteral("  ") + other + QStringLiteral(" ")), other);
        QCOMPARE(container->preferences().getString(downloadKey), chosen);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(path.path(), chosen);
    }

    void ensureWithAMissingPreferredPathFallsBackAndStores()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &path = container->downloadPathNotifier();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        path.setPath(chosen);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Path is unavailable")));
        // A missing preferred path leads to the same fallback as a missing stored one: Downloads
        // is returned, stored and made current.
        QCOMPARE(path.ensureAvailablePath(sandbox.path(QStringLiteral("missing"))), *sandbox.folders->downloadsPath);
        QCOMPARE(container->preferences().getString(downloadKey), *sandbox.folders->downloadsPath);
        QCOMPARE(path.path(), *sandbox.folders->downloadsPath);
    }

    void ensureNoticesAStoredFolderDeletedWhileRunning()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &path = container->downloadPathNotifier();
        const QString chosen = sandbox.makeFolder(QStringLiteral("chosen"));
        path.setPath(chosen);
        // The folder is deleted on disk after setPath, so only a fresh existence check in
        // ensureAvailablePath can notice it.
        QVERIFY(QDir(chosen).removeRecursively());

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Path is unavailable")));
        QSignalSpy changed(&path, &StateHolder::changed);
        QCOMPARE(path.ensureAvailablePath(), *sandbox.folders->downloadsPath);
        // Exactly one change is emitted, for the switch to the fallback.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(path.path(), *sandbox.folders->downloadsPath);
    }

    // --- switches ----------------------------------------------------------------------

    void switchesReadTheirDefaultsAndStoredValues()
    {
        test::Sandbox sandbox;
        {
            auto container = sandbox.container();
            // Defaults: use-default-path is off and all three discovery switches are on.
            QCOMPARE(container->useDefaultPathNotifier().value(), false);
            QCOMPARE(container->wifiDiscoveryNotifier().value(), true);
            QCOMPARE(container->bluetoothDiscoveryNotifier().value(), true);
            QCOMPARE(container->p2pDiscoveryNotifier().value(), true);

            container->wifiDiscoveryNotifier().toggle(false);
            container->bluetoothDiscoveryNotifier().toggle(false);
            container->useDefaultPathNotifier().toggle();
        }
        auto container = sandbox.container();
        QCOMPARE(container->wifiDiscoveryNotifier().value(), false);
        QCOMPARE(container->bluetoothDiscoveryNotifier().value(), false);
        QCOMPARE(container->p2pDiscoveryNotifier().value(), true);
        QCOMPARE(container->useDefaultPathNotifier().value(), true);
        QCOMPARE(container->preferences().getBool(QLatin1String(prefkeys::bluetoothDiscoveryEnabled)), false);
        // A switch that was never changed writes nothing, so its key stays absent and readers get
        // the default.
        QVERIFY(!container->preferences().contains(QLatin1String(prefkeys::p2pDiscoveryEnabled)));
    }

    void useDefaultPathToggledTwiceStaysOn()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->useDefaultPathNotifier().toggle();
        // Calling toggle() with no argument leaves the switch on rather than flipping it: false
        // becomes true on the first call and stays true on the second.
        container->useDefaultPathNotifier().toggle();
        QCOMPARE(container->useDefaultPathNotifier().value(), true);
        QCOMPARE(container->preferences().getBool(QLatin1String(prefkeys::useDefaultPath)), true);
    }

    // --- default tap action -------------------------------------------------------------

    void storedTransferAction_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // Stored ints 0 to 3 select the action in that order; an absent value or any value outside
        // that range gives smart.
        QTest::newRow("absent") << QVariant() << int(TransferAction::smart);
        QTest::newRow("always ask") << QVariant(0) << int(TransferAction::alwaysAsk);
        QTest::newRow("standard") << QVariant(1) << int(TransferAction::standard);
        QTest::newRow("web portal") << QVariant(2) << int(TransferAction::webPortal);
        QTest::newRow("smart") << QVariant(3) << int(TransferAction::smart);
        QTest::newRow("out of range high") << QVariant(7) << int(TransferAction::smart);
        QTest::newRow("out of range low") << QVariant(-1) << int(TransferAction::smart);
    }

    void storedTransferAction()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        test::Sandbox sandbox;
        if (stored.isValid())
            PreferencesStore(sandbox.profile()).setInt(QLatin1String(prefkeys::defaultTransferAction), stored.toInt());
        QCOMPARE(int(sandbox.container()->transferActionNotifier().state()), expected);
    }

    void setTransferActionIsStoredAsItsIndex()
    {
        test::Sandbox sandbox;
        // This container is a temporary destroyed at the end of the statement, so the next
        // container reads the action back from the store.
        sandbox.container()->transferActionNotifier().setAction(TransferAction::webPortal);
        auto container = sandbox.container();
        // webPortal is stored as index 2.
        QCOMPARE(container->preferences().getInt(QLatin1String(prefkeys::defaultTransferAction)), 2);
        QCOMPARE(container->transferActionNotifier().state(), TransferAction::webPortal);
        container->transferActionNotifier().setActionIndex(9); // not an action: ignored
        QCOMPARE(container->transferActionNotifier().state(), TransferAction::webPortal);
    }
};

int runTrustedDevicesTest(int argc, char **argv);

// A single main for both settings suites; the trusted-devices suite is defined in
// trusted_devices_test.cpp.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DeviceSettingsTest settings;
    int status = QTest::qExec(&settings, argc, argv);
    status |= runTrustedDevicesTest(argc, argv);
    return status;
}

#include "device_settings_test.moc"
