/*
 * Checks DiscoveryNotifier, which keeps the list of found devices. Node builds one app container
 * in its own sandbox, plus a DiscoveryNotifier whose LAN service binds on loopback and announces
 * every 200 ms to one chosen loopback port; transfer status comes from a field the test can
 * change. The tests cover id matching, merging several reports of one peer, pruning after rescans,
 * waiting for transfers, two nodes finding each other, Nearby and Wi-Fi Direct peers, and starting
 * over when the device id changes.
 */
#include "core/app_container.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "support/await_task.h"
#include "support/test_support.h"

#include <QTest>
#include <QUdpSocket>

using namespace tarnquill;

namespace {

DiscoveredDevice peer(const QString &id, const QString &name, const QString &ip = QStringLiteral("0.0.0.0"),
                      DiscoveryType type = DiscoveryType::wifi)
{
    DiscoveredDevice d;
    d.id = id;
    d.username = name;
    d.ip = ip;
    d.type = type;
    return d;
}

// Binding to port 0 makes the system pick a free port; the socket closes on return, which leaves
// that port free for a Node to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// One core's discovery, its LAN service on loopback announcing to `announcePort`.
struct Node
{
    // Declared first, so the profile outlives the container and the discovery notifier, because
    // members are destroyed in reverse order.
    test::Sandbox sandbox;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<DiscoveryNotifier> discovery;
    // Read by the lambda given to setTransferStatus, so tests change this field directly to put
    // the node mid-transfer or after it.
    TransferStateStatus transferStatus = TransferStateStatus::idle;

    Node(const QString &name, quint16 port, quint16 announcePort, DiscoveryTimings timings = {},
         bool withId = true)
    {
        sandbox.deviceInfo->name = name;
        const AppConfig config = sandbox.config();
        container = std::make_unique<AppContainer>(config, sandbox.platform());
        // Passing false leaves the id uninitialized, so aNewDeviceIdStartsOver begins on the
        // fallback id.
        if (withId)
            container->deviceIdNotifier().initialize();
        DiscoveryServiceOptions lan;
        lan.bindAddress = QHostAddress::LocalHost;
        lan.port = port;
        lan.announcePort = announcePort;
        // Announcements go only to loopback, so the nodes in one test process reach each other and
        // nothing leaves the machine.
        lan.targets = [] { return QList<QHostAddress>{QHostAddress::LocalHost}; };
        lan.period = std::chrono::milliseconds(200);
        // The id, name, mode, address and connection inputs come from the container's notifiers,
        // so a later name or id change made through the container reaches discovery; the last
        // dependency is nullptr.
        discovery = std::make_unique<DiscoveryNotifier>(
            DiscoveryNotifier::Dependencies{container->deviceIdNotifier(), container->deviceNameNotifier(),
                                            container->transferModeNotifier(), container->localIpNotifier(),
                                            container->connectionNotifier(), lan, nullptr},
            timings);
        // The lambda captures this, so a Node must stay where it was constructed for as long as
        // discovery runs.
        discovery->setTransferStatus([this] { return transferStatus; });
    }
    // Before initialize this is the fallback id shared by the process.
    QString id() { return container->deviceIdNotifier().deviceId(); }
    const QList<DiscoveredDevice> &devices() { return discovery->devices(); }
};

} // namespace

// The device list: matching, merging, pruning, and two controllers finding each other on
// loopback.
class DiscoveryNotifierTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsTheSameDevice_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Ids match regardless of letter case and surrounding spaces.
        QTest::newRow("equal") << "3f2504e0-aa" << "3F2504E0-AA " << true;
        // A prefix of four characters matches a longer id, which is how BLE reports with a short
        // id are matched, while three characters are too few.
        QTest::newRow("ble short id") << "3f25" << "3f2504e0-4f89" << true;
        QTest::newRow("three characters") << "3f2" << "3f2504e0-4f89" << false;
        QTest::newRow("other id") << "4f25" << "3f2504e0-4f89" << false;
        // Ids starting with manual_ or qr_, ids shaped like dotted addresses and empty ids never
        // match by prefix.
        QTest::newRow("manual") << "manual_10.0" << "manual_10.0.0.2" << false;
        QTest::newRow("qr") << "qr_abcd" << "qr_abcdef" << false;
        QTest::newRow("dotted") << "10.0.0.1" << "10.0.0.12" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    void tellsTheSameDevice()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(DiscoveryNotifier::isSameDeviceId(a, b), "same");
    }

    void mergesReportsOfOnePeer()
    {
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort());
        auto &d = *node.discovery;
        // A report carrying this node's own id is dropped.
        d.addOrUpdateDevice(peer(node.id(), QStringLiteral("Me")));
        QVERIFY2(d.devices().isEmpty(), "this device is never listed");

        d.addOrUpdateDevice(peer(QStringLiteral("3f2504e0-4f89-41d3"), QStringLiteral("Phone"), QStringLiteral("10.0.0.5")));
        DiscoveredDevice ble = peer(QStringLiteral("3f25"), QStringLiteral("Pho"), QStringLiteral("10.0.0.5"),
                                    DiscoveryType::ble);
        ble.ftpPort = 2121;
        // The BLE report with the short id and the same address folds into the Wi-Fi entry: the
        // full id and name stay and the FTP port is filled in.
        d.addOrUpdateDevice(ble);
        QCOMPARE(d.devices().size(), 1);
        QCOMPARE(d.devices()[0].id, QStringLiteral("3f2504e0-4f89-41d3"));
        QCOMPARE(d.devices()[0].username, QStringLiteral("Phone"));
        QCOMPARE(d.devices()[0].ftpPort.value_or(0), 2121);

        // Two names at one usable address: one entry, the first name kept.
        d.addOrUpdateDevice(peer(QStringLiteral("aaaa-1"), QStringLiteral("Tablet"), QStringLiteral("10.0.0.9")));
        d.addOrUpdateDevice(peer(QStringLiteral("bbbb-2"), QStringLiteral("Kitchen"), QStringLiteral("10.0.0.9")));
        QCOMPARE(d.devices().size(), 2);
        QVERIFY(std::any_of(d.devices().begin(), d.devices().end(),
                            [](const DiscoveredDevice &x) { return x.username == QLatin1String("Tablet"); }));

        // A typed address merges with the peer's own announcement later.
        d.addManualDevice(QStringLiteral("10.0.0.77"));
        QVERIFY(d.findDevice(QStringLiteral("manual_10.0.0.77")));
        d.addOrUpdateDevice(peer(QStringLiteral("cccc-3"), QStringLiteral("Laptop"), QStringLiteral("10.0.0.77")));
        QCOMPARE(d.devices().size(), 3);
        QVERIFY2(!d.findDevice(QStringLiteral("manual_10.0.0.77")), "the peer's own id replaced the typed one");
        QCOMPARE(d.findDevice(QStringLiteral("cccc-3"))->username, QStringLiteral("Laptop"));
        QCOMPARE(d.findDevice(QStringLiteral("cccc-3"))->ip, QStringLiteral("10.0.0.77"));

        // Unknown names never match by name; a Wi-Fi Direct peer gets a platform.
        d.addOrUpdateDevice(peer(QStringLiteral("x1"), QStringLiteral("Unknown Device")));
        d.addOrUpdateDevice(peer(QStringLiteral("x2"), QStringLiteral("unknown")));
        d.addOrUpdateDevice(peer(QStringLiteral("aa:bb"), QStringLiteral("Galaxy"), QStringLiteral("0.0.0.0"),
                                 DiscoveryType::p2p));
        // Six entries: the three from before, both unknown-named peers kept apart, and the Wi-Fi
        // Direct peer.
        QCOMPARE(d.devices().size(), 6);
        QCOMPARE(d.findDevice(QStringLiteral("aa:bb"))->platform.value_or(QString()), QStringLiteral("android"));
    }

    void prunesQuietPeersOnlyAfterARescan()
    {
        // With a 1000 ms stale age checked every 100 ms, the manual device is still listed after
        // 1300 ms, so nothing is pruned before a rescan has run.
        DiscoveryTimings timings;
        timings.startDelay = std::chrono::milliseconds(10);
        timings.prunePeriod = std::chrono::milliseconds(100);
        timings.staleAfter = std::chrono::milliseconds(1000);
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort(), timings);
        node.discovery->addManualDevice(QStringLiteral("10.1.2.3"));
        QTest::qWait(1300);
        QCOMPARE(node.devices().size(), 1);

        // rescan empties the list at once.
        test::awaitTask(node.discovery->rescan());
        QVERIFY(node.devices().isEmpty());
        node.discovery->addManualDevice(QStringLiteral("10.1.2.3"));
        QTest::qWait(300);
        QCOMPARE(node.devices().size(), 1);
        // After the rescan, pruning is active and removes the manual device once it is older than
        // staleAfter.
        QTRY_VERIFY_WITH_TIMEOUT(node.devices().isEmpty(), 3000);
    }

    // A forced refresh while a transfer is in progress leaves the list alone; once the status is
    // completed, the same call goes through and, like a rescan, empties the list.
    void aForcedRefreshWaitsForTheTransfer()
    {
        DiscoveryTimings timings;
        timings.startDelay = std::chrono::milliseconds(10);
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort(), timings);
        node.discovery->addManualDevice(QStringLiteral("10.1.2.3"));
        node.transferStatus = TransferStateStatus::inProgress;
        node.discovery->refreshNearbyDevices(true);
        QTest::qWait(100);
        QCOMPARE(node.devices().size(), 1); // a rescan would have emptied the list
        node.transferStatus = TransferStateStatus::completed;
        node.discovery->refreshNearbyDevices(true);
        QTRY_VERIFY_WITH_TIMEOUT(node.devices().isEmpty(), 2000);
    }

    void twoDevicesFindEachOther()
    {
        const quint16 portA = freeUdpPort(), portB = freeUdpPort();
        // Each node announces to the other's port, so A's announcements reach B's socket and B's
        // reach A's.
        Node a(QStringLiteral("Laptop"), portA, portB), b(QStringLiteral("Desk"), portB, portA);
        // Both LAN services must be running before any announcement can be heard.
        QTRY_VERIFY_WITH_TIMEOUT(a.discovery->isLanRunning() && b.discovery->isLanRunning(), 3000);
        // B hears A's announcement and answers; A learns of B from the answer.
        QTRY_VERIFY_WITH_TIMEOUT(b.discovery->findDevice(a.id()).has_value(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(a.discovery->findDevice(b.id()).has_value(), 5000);
        const DiscoveredDevice seen = *b.discovery->findDevice(a.id());
        QCOMPARE(seen.username, QStringLiteral("Laptop"));
        // The address comes from the sender of the datagram, loopback here, and 5000 is the
        // default port a peer announces.
        QCOMPARE(seen.ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(seen.port, 5000);
        // B lists exactly one device, A.
        QCOMPARE(b.devices().size(), 1);

        // A new name is announced from the next datagram on.
        a.container->deviceNameNotifier().updateName(QStringLiteral("Laptop Pro"));
        QTRY_COMPARE_WITH_TIMEOUT(b.discovery->findDevice(a.id())->username, QStringLiteral("Laptop Pro"), 5000);

        // The FTP server's details travel while it runs.
        a.discovery->setFtpServer({2121, QStringLiteral("u"), QStringLiteral("p")});
        QTRY_COMPARE_WITH_TIMEOUT(b.discovery->findDevice(a.id())->ftpPort.value_or(0), 2121, 5000);

        // The check runs only after the stop task has finished.
        test::awaitTask(a.discovery->stopAllServices());
        QVERIFY(!a.discovery->isLanRunning());
    }

    void nearbyPeersJoinTheListInTheirModes()
    {
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort());
        NearbyNotifier &nearby = node.container->nearbyNotifier();
        // Connects the Nearby and P2P notifiers so that their peer events feed the device list.
        node.discovery->setRadioLinks(&nearby, &node.container->p2pNotifier());
        node.container->transferModeNotifier().setMode(TransferMode::ftp);
        // The endpoint name packs id, platform and username separated by bars, and the username
        // keeps any further bars, as My|Phone shows.
        nearby.handleEvent({NearbyEvent::peerFound, QStringLiteral("E7"), QStringLiteral("id-7|android|My|Phone"), {}});
        QVERIFY2(node.devices().isEmpty(), "the FTP mode lists no Nearby peers");
        node.container->transferModeNotifier().setMode(TransferMode::wifiDirect);
        // A plain name without bars becomes the username, and the endpoint id serves as the device
        // id.
        nearby.handleEvent({NearbyEvent::peerFound, QStringLiteral("E8"), QStringLiteral("Tablet"), {}});
        // id-7 was reported while in FTP mode yet is listed after the switch, so a mode change
        // brings in the peers that Nearby already knows.
        const auto phone = node.discovery->findDevice(QStringLiteral("id-7"));
        QVERIFY(phone);
        QCOMPARE(phone->username, QStringLiteral("My|Phone"));
        QCOMPARE(phone->platform.value_or(QString()), QStringLiteral("android"));
        QCOMPARE(phone->nearbyEndpointId.value_or(QString()), QStringLiteral("E7"));
        QCOMPARE(phone->type, DiscoveryType::nearby);
        const auto tablet = node.discovery->findDevice(QStringLiteral("E8"));
        QVERIFY(tablet);
        QCOMPARE(tablet->username, QStringLiteral("Tablet"));
        // Wi-Fi Direct is unavailable here: looking for peers ends in its error state.
        node.discovery->startWifiDirectDiscovery();
        QTRY_COMPARE(node.discovery->wifiDirectStatus(), QStringLiteral("P2PStatus.error"));
        QVERIFY(node.discovery->wifiDirectPeers().empty());
    }

    void aNewDeviceIdStartsOver()
    {
        // Passing false skips initialize, so the node starts on the fallback id.
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort(), {}, false);
        QTRY_VERIFY_WITH_TIMEOUT(node.discovery->isLanRunning(), 3000);
        node.discovery->addManualDevice(QStringLiteral("10.4.4.4"));
        const QString id = node.container->deviceIdNotifier().initialize();
        // Initializing the id makes the LAN service announce the new id and clears the list, which
        // drops the manual device.
        QTRY_VERIFY_WITH_TIMEOUT(node.discovery->isLanRunning() &&
                                     node.discovery->lanService()->announcement().deviceId == id,
                                 3000);
        QVERIFY(node.devices().isEmpty());
    }

    void modeChangesKeepTheServicesRunning()
    {
        Node node(QStringLiteral("Desk"), freeUdpPort(), freeUdpPort());
        QTRY_VERIFY_WITH_TIMEOUT(node.discovery->isLanRunning(), 3000);
        // Switching to FTP changes the mode that discovery sees but keeps the LAN service up.
        node.container->transferModeNotifier().setMode(TransferMode::ftp);
        QCOMPARE(node.discovery->transferMode(), TransferMode::ftp);
        QVERIFY(node.discovery->isLanRunning());
    }
};

// Called from the discovery test main.
int runDiscoveryNotifierTest(int argc, char **argv)
{
    DiscoveryNotifierTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "discovery_notifier_test.moc"
