/*
 * Exercises the Wi-Fi Direct and Nearby Connections layers with fake platforms that either record
 * calls or inject events, so every path runs without radios. P2PNotifier wraps a P2PService and
 * publishes its state through StateHolder::changed. NearbyNotifier observes a NearbyP2PService
 * whose event callbacks the tests call directly to simulate the platform. Two
 * NearbyTransferService instances are wired back to back through deferred callbacks, so a whole
 * file transfer runs on the event loop. Static helpers for peer names, keys and address choice are
 * checked separately, partly with data rows.
 */
#include "features/p2p/logic/nearby_transfer_service.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tarnquill;

namespace {

// A Nearby platform that records what it is asked to do.
class RecordingPlatform final : public NearbyPlatform
{
public:
    // Endpoints passed to acceptConnection, in call order; the handshake test expects exactly one.
    QStringList accepted;
    // Every sendBytes call as an endpoint and payload pair, so the test can compare the exact
    // handshake bytes.
    std::vector<std::pair<QString, QByteArray>> sent;
    // Connection requests are ignored; no test here inspects them.
    void requestConnection(const QString &, const QString &) override {}
    void acceptConnection(const QString &endpoint) override { accepted.append(endpoint); }
    void sendBytes(const QString &endpoint, const QByteArray &bytes) override { sent.emplace_back(endpoint, bytes); }
};

// A Wi-Fi Direct service whose peer reports the test makes up.
class FakeP2PService final : public P2PService
{
public:
    QCoro::Task<bool> startDiscovery() override { co_return true; }
    QCoro::Task<bool> stopDiscovery() override { co_return true; }
    // Always fails, so P2PNotifier::connect drives the notifier into the error state.
    QCoro::Task<bool> connect() override { co_return false; }
    // Emits peersChanged synchronously, so the test can count state changes right after each
    // report.
    void report(const std::vector<WifiDirectPeer> &peers) { emit peersChanged(peers); }
};

} // namespace

// Wi-Fi Direct and Nearby Connections: unavailable here, complete nonetheless.
class RadioLinksTest : public QObject
{
    Q_OBJECT
private slots:
    void wifiDirectIsUnavailableHere()
    {
        P2PNotifier p2p(std::make_unique<UnavailableP2PService>());
        // The unavailable service fails discovery: status becomes error, yet the auto-discovery
        // flag stays set until stopAutoDiscovery clears it and returns the status to idle.
        test::awaitTask(p2p.startAutoDiscovery());
        QCOMPARE(p2p.state().status, P2PStatus::error);
        QVERIFY(p2p.state().isAutoDiscovering);
        p2p.stopAutoDiscovery();
        QCOMPARE(p2p.state().status, P2PStatus::idle);
        QVERIFY(!p2p.state().isAutoDiscovering);
        // Connecting also fails on this service, leaving the status in error.
        test::awaitTask(p2p.connect());
        QCOMPARE(p2p.state().status, P2PStatus::error);
    }

    void publishesPeerListsOnlyWhenTheyChange()
    {
        auto service = std::make_unique<FakeP2PService>();
        FakeP2PService *fake = service.get();
        P2PNotifier p2p(std::move(service));
        int changes = 0;
        QObject::connect(&p2p, &StateHolder::changed, &p2p, [&] { ++changes; });
        fake->report({{"aa", "One"}, {"bb", "Two"}});
        // Same two peers in another order: the signature is order-independent, so no second change
        // is published and changes stays at 1.
        fake->report({{"bb", "Two"}, {"aa", "One"}});
        QCOMPARE(changes, 1);
        QCOMPARE(p2p.state().peers.size(), 2u);
        // peerSignature orders the entries by id and joins each as id|name with ';', giving
        // aa|One;bb|Two for either input order.
        QCOMPARE(P2PNotifier::peerSignature({{"bb", "Two"}, {"aa", "One"}}), QStringLiteral("aa|One;bb|Two"));
        // In error, with auto discovery off, reports are ignored.
        test::awaitTask(p2p.connect());
        QCOMPARE(p2p.state().status, P2PStatus::error);
        const int before = changes;
        // This report arrives in error with auto discovery never started, so the peers stay at two
        // and no change is counted.
        fake->report({{"cc", "Three"}});
        QCOMPARE(changes, before);
        QCOMPARE(p2p.state().peers.size(), 2u);
    }

    void exchangesAddressesOverNearby()
    {
        auto platform = std::make_unique<RecordingPlatform>();
        RecordingPlatform *recorded = platform.get();
        NearbyP2PService service(std::move(platform));
        service.localAddresses = [] { return QStringList{"127.0.0.1", "10.0.0.4", "0.0.0.0"}; };
        NearbyNotifier nearby(service);
        std::vector<QByteArray> payloads;
        // Connected before any event so that every forwarded payload is counted.
        QObject::connect(&nearby, &NearbyNotifier::payloadReceived, &nearby,
                         [&](const QString &, const QByteArray &p) { payloads.push_back(p); });

        // An initiated connection is accepted immediately, and the platform records E1 as
        // accepted.
        service.onConnectionInitiated(QStringLiteral("E1"), QStringLiteral("Phone"), QStringLiteral("secret"));
        QCOMPARE(recorded->accepted, QStringList{QStringLiteral("E1")});
        // A successful result triggers exactly one send: the IP handshake JSON listing the
        // filtered local addresses.
        service.onConnectionResult(QStringLiteral("E1"), true, QStringLiteral("connected"));
        QCOMPARE(recorded->sent.size(), 1u);
        QCOMPARE(recorded->sent[0].second, QByteArray("{\"type\":\"ip_handshake\",\"ips\":[\"10.0.0.4\"]}"));

        // Registers E1 under the placeholder name Unknown, so the handshake that follows has a
        // peer to attach an address to.
        service.onPeerFound(QStringLiteral("E1"), QStringLiteral("Unknown"));
        service.onBytesPayload(QStringLiteral("E1"), "{\"type\":\"ip_handshake\",\"ips\":[\"10.0.0.2\",\"192.168.0.9\"]}");
        QCOMPARE(nearby.state().connectedEndpointId.value_or(QString()), QStringLiteral("E1"));
        QCOMPARE(nearby.state().peers[0].ip.value_or(QString()), QStringLiteral("192.168.0.9"));
        QCOMPARE(payloads.size(), 1u);

        // A space after the colon is not the handshake; the payload still goes out.
        service.onBytesPayload(QStringLiteral("E2"), "{\"type\": \"ip_handshake\",\"ips\":[\"10.0.0.7\"]}");
        QCOMPARE(nearby.state().connectedEndpointId.value_or(QString()), QStringLiteral("E1"));
        QCOMPARE(payloads.size(), 2u);
        // With a single candidate that candidate is returned; an empty list gives no address.
        QCOMPARE(nearby::chooseAddress({QStringLiteral("10.0.0.2")}).value_or(QString()), QStringLiteral("10.0.0.2"));
        QVERIFY(!nearby::chooseAddress({}));

        // A placeholder name gives way to a proper one; a lost peer goes.
        service.onPeerFound(QStringLiteral("E1"), QStringLiteral("id-9|android|Galaxy"));
        QCOMPARE(nearby.state().peers.size(), 1);
        QCOMPARE(nearby.state().peers[0].name, QStringLiteral("id-9|android|Galaxy"));
        // Losing the endpoint removes its entry entirely.
        service.onPeerLost(QStringLiteral("E1"));
        QVERIFY(nearby.state().peers.isEmpty());
    }

    void failsToConnectWhereThereIsNoNearby()
    {
        // The unavailable platform cannot request connections, so connect reports an error event
        // at once instead of waiting for a result.
        NearbyP2PService service(std::make_unique<UnavailableNearbyPlatform>());
        std::vector<NearbyEvent> events;
        QObject::connect(&service, &NearbyP2PService::event, &service,
                         [&](const NearbyEvent &e) { events.push_back(e); });
        service.connect(QStringLiteral("E1"));
        QCOMPARE(events.size(), 1u);
        QCOMPARE(events[0].kind, NearbyEvent::error);
        // A failed result produces an event whose text prefixes the platform message with
        // 'Connection failed: '.
        service.onConnectionResult(QStringLiteral("E1"), false, QStringLiteral("rejected"));
        QCOMPARE(events.back().text, QStringLiteral("Connection failed: rejected"));
    }

    void carriesATransferOverNearbyPayloads()
    {
        QTemporaryDir dir;
        // 102407 bytes, more than one payload can carry under the bound checked at the end, so at
        // least five payloads are needed.
        const QByteArray content = QByteArray(100 * 1024 + 7, 'n');
        QFile source(dir.filePath(QStringLiteral("clip.bin")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(content);
        source.close();

        std::unique_ptr<NearbyTransferService> sender, receiver;
        std::vector<qsizetype> sizes;
        // Builds a send callback that records each payload size and hands the bytes to the service
        // held in *to on a later event-loop pass. As a result, handlePayload never runs inside the
        // other side's send call. Reading *to at delivery time lets the sender be built before the
        // receiver exists.
        auto link = [&](std::unique_ptr<NearbyTransferService> *to) {
            return [&sizes, to](const QString &, const QByteArray &bytes) {
                sizes.push_back(bytes.size());
                QTimer::singleShot(0, [to, bytes] {
                    // Skips delivery if the target has already been destroyed.
                    if (*to)
                        (*to)->handlePayload(bytes);
                });
            };
        };
        QStringList events;
        TransferCallbacks sending;
        sending.onComplete = [&](const QString &text) { events.append(QStringLiteral("sent: ") + text); };
        sending.onError = [&](const QString &e) { events.append(QStringLiteral("send error: ") + e); };
        TransferCallbacks receiving;
        receiving.onComplete = [&](const QString &) { events.append(QStringLiteral("received")); };
        receiving.onError = [&](const QString &e) { events.append(QStringLiteral("receive error: ") + e); };
        sender = std::make_unique<NearbyTransferService>(QStringLiteral("B"), link(&receiver), sending);
        receiver = std::make_unique<NearbyTransferService>(QStringLiteral("A"), link(&sender), receiving);

        // Two bytes do not form a packet, so they are dropped without calling any callback and
        // events stays empty.
        receiver->handlePayload("xy"); // not a packet: dropped
        const QString into = dir.filePath(QStringLiteral("in"));
        // The receiver starts waiting and writing into the in folder before the sender starts.
        receiver->engine().receiveFiles(into);
        sender->engine().sendFiles({source.fileName()}, std::nullopt);
        // Polls the event loop for up to 10 seconds, which lets the deferred deliveries run, until
        // both completion callbacks have fired.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
        QVERIFY2(events.contains(QStringLiteral("sent: All files sent")) && events.contains(QStringLiteral("received")),
                 qPrintable(events.join(QStringLiteral("; "))));
        QFile arrived(into + QStringLiteral("/clip.bin"));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(arrived.readAll(), content);
        // No single payload handed to the link may exceed 24581 bytes.
        for (qsizetype size : sizes)
            QVERIFY(size <= 24576 + 5);
    }

    void namesNearbyPeers_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("preferred");
        // Rows give a current name, a candidate and the one preferDeviceName keeps. Placeholder
        // names lose, a longer candidate with the same key wins, and names with different keys
        // keep the current one.
        QTest::newRow("placeholder gives way") << "Unknown Device" << "Desk" << "Desk";
        QTest::newRow("placeholder candidate") << "Desk" << "unknown" << "Desk";
        QTest::newRow("longer current") << "Desk computer" << "Desk" << "Desk computer";
        QTest::newRow("same key, longer") << "id-1|ios|A" << "id-1|ios|A phone" << "id-1|ios|A phone";
        QTest::newRow("other key") << "id-1|ios|A" << "id-2|ios|Another" << "id-1|ios|A";
    }
    void namesNearbyPeers()
    {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QTEST(NearbyNotifier::preferDeviceName(current, candidate), "preferred");
        // deviceKey takes the trimmed text before the first '|' when there is one, so ' id-3 |a|b'
        // gives id-3.
        QCOMPARE(NearbyNotifier::deviceKey(QStringLiteral(" id-3 |a|b")).value_or(QString()), QStringLiteral("id-3"));
        // Without a '|', the key is the whole name, trimmed and lowercased.
        QCOMPARE(NearbyNotifier::deviceKey(QStringLiteral("  My Phone ")).value_or(QString()), QStringLiteral("my phone"));
        // A placeholder name yields no key.
        QVERIFY(!NearbyNotifier::deviceKey(QStringLiteral("unknown")));
        // Different endpoints still count as the same peer when their names share the key id-3.
        QVERIFY(NearbyNotifier::isSamePeer({QStringLiteral("E1"), QStringLiteral("id-3|a|b"), {}}, QStringLiteral("E2"),
                                           QStringLiteral("id-3|x|y")));
    }
};

// Runs the slots with Qt Test and returns its result, zero when all pass; this file defines no
// main of its own.
int runRadioLinksTest(int argc, char **argv)
{
    RadioLinksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "radio_links_test.moc"
