// The router: where each path opens, the tabs' own stacks, the full-screen routes above
// them, and the FTP explorer's parameters.
#include "app/app_router.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

namespace {
using OptionalText = std::optional<QString>;
} // namespace

// std::optional<QString> must be registered as a metatype before QTest data columns and QFETCH can
// hold it; without this the OptionalText columns below do not compile.
Q_DECLARE_METATYPE(OptionalText)

class AppRouterTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the route the platform starts on, the location the router should settle on,
    // and the tab index that route belongs to.
    void startsWhereThePlatformSays_data()
    {
        QTest::addColumn<QString>("platformRoute");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("tab");
        // "/" is not a screen of its own; it resolves to the radar, which is tab 0.
        QTest::newRow("the usual /") << "/" << "/radar" << 0;
        QTest::newRow("a tab") << "/history" << "/history" << 1;
        // An inner screen is kept as the start location, and its tab is derived from its first
        // segment: "/settings/..." gives tab 3.
        QTest::newRow("a screen inside a tab") << "/settings/trusted" << "/settings/trusted" << 3;
        QTest::newRow("unknown falls back to the radar") << "/nowhere" << "/radar" << 0;
    }
    void startsWhereThePlatformSays()
    {
        QFETCH(QString, platformRoute);
        QFETCH(QString, location);
        QFETCH(int, tab);
        // The start route is given at construction, so location() and currentTab() must already be
        // settled before anything is pushed.
        AppRouter router(platformRoute);
        QCOMPARE(router.location(), location);
        QCOMPARE(router.currentTab(), tab);
    }

    // Rows feed FtpBrowserParameters::from a route plus an extra map; the expected host, user and
    // pass are optional, and the port is always a number that defaults to 2121.
    void ftpBrowserParameters_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<OptionalText>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<OptionalText>("user");
        QTest::addColumn<OptionalText>("pass");
        // A default-constructed optional stands for "not given", so a row can check that a key
        // stays absent rather than being empty.
        const OptionalText none;
        // The query gives the port as text ("2125"), which is parsed to an int; pass is missing
        // from the query, so it stays absent rather than becoming an empty string.
        QTest::newRow("from the query, port as text, no password")
            << "/ftp-browser?host=192.168.1.7&port=2125&user=android" << QVariantMap{}
            << OptionalText{QStringLiteral("192.168.1.7")} << 2125 << OptionalText{QStringLiteral("android")} << none;
        QTest::newRow("nothing given") << "/ftp-browser" << QVariantMap{} << none << 2121 << none << none;
        // Map values win per key: host, port and pass come from the map, while user is missing
        // from the map and so is still taken from the query ("b").
        QTest::newRow("the map comes first")
            << "/ftp-browser?host=a&user=b&pass=c"
            << QVariantMap{{QStringLiteral("host"), QStringLiteral("10.0.0.2")}, {QStringLiteral("port"), 2200},
                           {QStringLiteral("pass"), QStringLiteral("4321")}}
            << OptionalText{QStringLiteral("10.0.0.2")} << 2200 << OptionalText{QStringLiteral("b")}
            << OptionalText{QStringLiteral("4321")};
        QTest::newRow("port as text in the map")
            << "/ftp-browser" << QVariantMap{{QStringLiteral("port"), QStringLiteral("2300")}} << none << 2300 << none
            << none;
        // "ftp" does not parse as a number, so the port falls back to 2121 instead of failing the
        // route.
        QTest::newRow("a port that is no number") << "/ftp-browser?port=ftp" << QVariantMap{} << none << 2121 << none
                                                  << none;
        // 21.5 is not a whole number and is rejected, giving 2121; the next row shows that 2122.0
        // is accepted because it has no fraction.
        QTest::newRow("a fractional port") << "/ftp-browser" << QVariantMap{{QStringLiteral("port"), 21.5}} << none
                                           << 2121 << none << none;
        QTest::newRow("a whole number from JavaScript")
            << "/ftp-browser" << QVariantMap{{QStringLiteral("port"), 2122.0}} << none << 2122 << none << none;
        // Query values are percent-decoded: the UTF-8 byte sequence becomes the expected user
        // text, and %26 in the password becomes a literal ampersand instead of splitting the
        // query.
        QTest::newRow("encoded texts") << "/ftp-browser?user=%EC%82%AC%EC%9A%A9%EC%9E%90&pass=a%26b" << QVariantMap{}
                                       << none << 2121 << OptionalText{QString::fromUtf8("사용자")}
                                       << OptionalText{QStringLiteral("a&b")};
    }
    void ftpBrowserParameters()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, extra);
        QFETCH(OptionalText, host);
        QFETCH(int, port);
        QFETCH(OptionalText, user);
        QFETCH(OptionalText, pass);
        // The struct is compared as a whole, so a stray or missing optional in any field fails the
        // row.
        QCOMPARE(FtpBrowserParameters::from(path, extra), (FtpBrowserParameters{host, port, user, pass}));

        // The same through navigation: the screen opens full screen with them.
        AppRouter router;
        // Pushing the same path with the same map must reach the overlay screen with the same
        // values that from() produced.
        QVERIFY(router.push(path, extra));
        QCOMPARE(router.overlayEntries().size(), std::size_t(1));
        const QVariantMap given = router.overlayEntries().back().parameters;
        // port is always present in the overlay's parameters, while host and pass appear only when
        // they were given, which matches the optionals above.
        QCOMPARE(given.value(QStringLiteral("port")).toInt(), port);
        QCOMPARE(given.contains(QStringLiteral("host")), host.has_value());
        QCOMPARE(given.contains(QStringLiteral("pass")), pass.has_value());
        QCOMPARE(router.overlayEntries().back().screen, QStringLiteral("FtpBrowserScreen"));
    }

    // Switching tabs keeps each tab's inner screen; choosing the current tab again goes
    // back to its first screen.
    void tabsKeepTheirStacks()
    {
        AppRouter router;
        // Tab 3 is the settings tab; its stack starts as just "/settings".
        router.selectTab(3);
        QVERIFY(router.push(QStringLiteral("/settings/trusted")));
        // A tab's stack keeps its root first and the pushed screens after it, in order.
        QCOMPARE(router.tabStack(3), (QStringList{QStringLiteral("/settings"), QStringLiteral("/settings/trusted")}));
        router.selectTab(0);
        QCOMPARE(router.location(), QStringLiteral("/radar"));
        router.selectTab(3);
        QCOMPARE(router.location(), QStringLiteral("/settings/trusted"));
        // Selecting the tab that is already current trims its stack back to the root, unlike the
        // switch at 157, which restored the inner screen.
        router.selectTab(3);
        QCOMPARE(router.tabStack(3), QStringList{QStringLiteral("/settings")});
        QCOMPARE(router.location(), QStringLiteral("/settings"));

        // go() to an inner screen builds the stack under it.
        router.selectTab(1);
        // go() from tab 1 to an inner settings screen both switches to tab 3 and fills in
        // "/settings" under "/settings/trusted", so the pop below has somewhere to go.
        QVERIFY(router.go(QStringLiteral("/settings/trusted")));
        QCOMPARE(router.currentTab(), 3);
        QCOMPARE(router.tabStack(3), (QStringList{QStringLiteral("/settings"), QStringLiteral("/settings/trusted")}));
        router.pop();
        QCOMPARE(router.location(), QStringLiteral("/settings"));
        // pop() on a stack of one is ignored; the root is never removed.
        router.pop(); // a tab's first screen stays
        QCOMPARE(router.location(), QStringLiteral("/settings"));
    }

    // The transfer screens open above the tabs and leave them as they were.
    void fullScreenRoutes()
    {
        AppRouter router;
        router.selectTab(1);
        // The spy counts every change from here on: push, replace, pop, push and go make the 5
        // checked below.
        QSignalSpy changes(&router, &AppRouter::changed);
        QVERIFY(router.push(QStringLiteral("/transfer/progress")));
        QCOMPARE(router.location(), QStringLiteral("/transfer/progress"));
        // replace() swaps the top overlay entry instead of adding one, so there is still a single
        // overlay entry.
        QVERIFY(router.replace(QStringLiteral("/transfer/success")));
        QCOMPARE(router.overlayEntries().size(), std::size_t(1));
        QCOMPARE(router.location(), QStringLiteral("/transfer/success"));
        // overlay() exposes the entries as a QVariantList of maps with a "screen" key, the form
        // the QML side reads.
        QCOMPARE(router.overlay().first().toMap().value(QStringLiteral("screen")).toString(),
                 QStringLiteral("TransferSuccessScreen"));
        // Popping the last overlay entry shows the tab underneath, which is still tab 1
        // (/history).
        router.pop();
        QCOMPARE(router.location(), QStringLiteral("/history"));
        QVERIFY(router.push(QStringLiteral("/transfer/progress")));
        // go() to a tab route clears every overlay entry and switches the tab in one step, which
        // counts as a single change.
        QVERIFY(router.go(QStringLiteral("/radar"))); // "Back to Home"
        QVERIFY(router.overlayEntries().empty());
        QCOMPARE(router.currentTab(), 0);
        QCOMPARE(changes.count(), 5);

        // An unknown route and an empty path are refused with false and emit nothing: the count
        // stays at 5 and the location does not move.
        QVERIFY(!router.go(QStringLiteral("/transfer/elsewhere")));
        QVERIFY(!router.push(QStringLiteral("")));
        QCOMPARE(changes.count(), 5);
        QCOMPARE(router.location(), QStringLiteral("/radar"));
    }
};

// Runs the router tests with the given command-line arguments and returns QTest's result, which is
// nonzero when any test fails.
int runAppRouterTest(int argc, char **argv)
{
    AppRouterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_router_test.moc"
