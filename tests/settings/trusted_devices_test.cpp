/*
 * Tests the trusted-devices notifier: how adding, re-adding, toggling auto-accept and removing
 * change the ordered list, how one device is written as JSON, and how a stored string list is
 * loaded back. The device helper stamps every record with one fixed time, so two devices built
 * with the same arguments compare equal, including after a round trip through the store.
 * Persistence is checked by building a second container on the same sandbox. Loading is all or
 * nothing: one unreadable entry leaves the list empty and logs a debug message.
 */
#include "core/preferences_store.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "support/test_support.h"

#include <QTest>

using namespace tarnquill;

namespace {

TrustedDevice device(const QString &id, const QString &name, const QString &hash, bool autoAccept = false)
{
    // A fixed addedAt keeps equality checks and the JSON text deterministic.
    return TrustedDevice{id, name, hash, autoAccept, QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 10))};
}

// Ids in list order, so the tests can compare order without comparing whole records.
QStringList ids(const QList<TrustedDevice> &devices)
{
    QStringList out;
    for (const auto &d : devices)
        out.append(d.id);
    return out;
}

} // namespace

class TrustedDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    void reAddingMovesToTheEndWithAutoAcceptOff()
    {
        test::Sandbox sandbox;
        {
            auto container = sandbox.container();
            auto &trusted = container->trustedDevicesNotifier();
            trusted.addDevice(device("a", "Alpha", "h1"));
            trusted.addDevice(device("b", "Beta", "h2"));
            trusted.toggleAutoAccept("a", true);
            // Re-adding an existing id replaces the whole record and moves it to the end;
            // auto-accept comes from the new record, so the earlier toggle is lost.
            trusted.addDevice(device("a", "Alpha renamed", "h3"));
            QCOMPARE(ids(trusted.state()), (QStringList{"b", "a"}));
            QCOMPARE(trusted.getDevice("a")->keyHash, QStringLiteral("h3"));
            QCOMPARE(trusted.getDevice("a")->isAutoAccept, false);
        }
        auto container = sandbox.container();
        // Whole-record equality after the reload shows that order, names, hashes, flags and the
        // timestamp all survive the store.
        QCOMPARE(container->trustedDevicesNotifier().state(),
                 (QList<TrustedDevice>{device("b", "Beta", "h2"), device("a", "Alpha renamed", "h3")}));
    }

    void togglingKeepsPositionAndDate()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        auto &trusted = container->trustedDevicesNotifier();
        trusted.addDevice(device("a", "Alpha", "h1"));
        trusted.addDevice(device("b", "Beta", "h2"));
        // Toggling edits the record in place: its position and addedAt stay as they were.
        trusted.toggleAutoAccept("a", true);
        QCOMPARE(ids(trusted.state()), (QStringList{"a", "b"}));
        QCOMPARE(trusted.state().first(), device("a", "Alpha", "h1", true));
        // An unknown id adds nothing and changes no record.
        trusted.toggleAutoAccept("nobody", true); // unknown: unchanged
        QCOMPARE(trusted.state().size(), 2);
        QVERIFY(!trusted.getDevice("nobody"));
    }

    void removingTheLastStoresAnEmptyList()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->trustedDevicesNotifier().addDevice(device("a", "Alpha", "h1"));
        container->trustedDevicesNotifier().removeDevice("a");
        QCOMPARE(container->preferences().getStringList(QLatin1String(prefkeys::trustedDevices)), QStringList());
    }

    void storedForm()
    {
        // Keys appear in this fixed order, and the helper's 10 ms print as six fractional digits.
        QCOMPARE(QString::fromStdString(device("id-1", "Desk", "abc").toJson().dump()),
                 QStringLiteral("{\"id\":\"id-1\",\"name\":\"Desk\",\"keyHash\":\"abc\",\"isAutoAccept\":false,"
                                "\"addedAt\":\"2026-05-06T07:08:09.010000\"}"));
    }

    void loading_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expectedIds");
        QTest::addColumn<bool>("firstAutoAccept");
        // The %1 placeholder takes the id, so each row can build several entries that differ only
        // in id.
        const QString full = QStringLiteral("{\"id\":\"%1\",\"name\":\"n\",\"keyHash\":\"k\",\"isAutoAccept\":true,"
                                            "\"addedAt\":\"2026-01-01T00:00:00.000\"}");
        QTest::newRow("two") << QStringList{full.arg("x"), full.arg("y")} << QStringList{"x", "y"} << true;
        // An entry without isAutoAccept loads with it off, and an addedAt without fractional
        // seconds is accepted.
        QTest::newRow("missing auto-accept is off")
            << QStringList{"{\"id\":\"x\",\"name\":\"n\",\"keyHash\":\"k\",\"addedAt\":\"2026-01-01T00:00:00\"}"}
            << QStringList{"x"} << false;
        // A single entry with a numeric id discards the valid entry before it as well.
        QTest::newRow("one bad text drops the load")
            << QStringList{full.arg("x"), "{\"id\":5}"} << QStringList{} << false;
        QTest::newRow("not json") << QStringList{"nope"} << QStringList{} << false;
    }

    void loading()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expectedIds);
        QFETCH(bool, firstAutoAccept);
        test::Sandbox sandbox;
        PreferencesStore(sandbox.profile()).setStringList(QLatin1String(prefkeys::trustedDevices), stored);
        // The debug message is expected only for rows whose whole load is dropped; QTest fails the
        // test if a declared message never arrives.
        if (expectedIds.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Ignoring the stored trusted devices")));
        auto container = sandbox.container();
        const auto &list = container->trustedDevicesNotifier().state();
        QCOMPARE(ids(list), expectedIds);
        // The auto-accept check runs only when something loaded; a dropped load has no first
        // entry.
        if (!list.isEmpty())
            QCOMPARE(list.first().isAutoAccept, firstAutoAccept);
    }
};

int runTrustedDevicesTest(int argc, char **argv)
{
    TrustedDevicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "trusted_devices_test.moc"
