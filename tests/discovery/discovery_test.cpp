/*
 * Tests the rules and services of discovery. DiscoveryRulesTest covers the peer record read from
 * JSON, merging two records, building and reading presence datagrams, choosing announcement
 * targets and the BLE manufacturer record. LocalAddressTest covers private ranges, address choice
 * and the debounced LocalIpNotifier. BleServiceTest feeds scan results by hand, and
 * DiscoveryServiceTest runs the UDP presence service against a raw socket on loopback. The main
 * here runs these four classes and then the notifier and radio link runners.
 */
#include "features/discovery/logic/ble_record.h"
#include "features/discovery/logic/bluetooth_discovery_service.h"
#include "support/await_task.h"
#include "features/discovery/logic/discovery_service.h"
#include "features/discovery/logic/local_addresses.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/logic/presence_datagram.h"

#include <QBluetoothLocalDevice>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

using namespace tarnquill;
using json = nlohmann::ordered_json;

// Registers the interface list type so that it can serve as a QTest data column in
// selectsAddresses_data.
Q_DECLARE_METATYPE(QList<tarnquill::presence::Interface>)

namespace {

DiscoveredDevice device(const QString &id, const QString &name, const QString &ip = QStringLiteral("0.0.0.0"))
{
    DiscoveredDevice d;
    d.id = id;
    d.username = name;
    d.ip = ip;
    return d;
}

// Turns hex digits into raw bytes, so expected records can mix bytes with plain text.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// The peer record, the presence datagram and the BLE record: pure rules.
class DiscoveryRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void readsPresenceRecords_data()
    {
        QTest::addColumn<QString>("datagram");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        // fromJson fills gaps: a missing name becomes "Unknown Device", a missing or empty id
        // becomes the sender's address, and the port defaults to 5000.
        QTest::newRow("no name") << "{\"id\":\"a\"}" << true << "a" << "Unknown Device" << 5000;
        QTest::newRow("empty id") << "{\"id\":\"\",\"username\":\"Desk\"}" << true << "10.0.0.7" << "Desk" << 5000;
        // The port is read from a number, a numeric string or a whole float, and text that cannot
        // be parsed falls back to 5000 instead of failing.
        QTest::newRow("port as text") << "{\"port\":\"5000\"}" << true << "10.0.0.7" << "Unknown Device" << 5000;
        QTest::newRow("port as float") << "{\"port\":5001.0}" << true << "10.0.0.7" << "Unknown Device" << 5001;
        QTest::newRow("port not a number") << "{\"port\":\"abc\"}" << true << "10.0.0.7" << "Unknown Device" << 5000;
        // A field of the wrong JSON type, such as is_server as text or username as a number, makes
        // fromJson throw std::invalid_argument.
        QTest::newRow("is_server as text") << "{\"is_server\":\"yes\"}" << false << "" << "" << 0;
        QTest::newRow("name as number") << "{\"username\":7}" << false << "" << "" << 0;
    }
    void readsPresenceRecords()
    {
        QFETCH(QString, datagram);
        QFETCH(bool, valid);
        const json object = json::parse(datagram.toStdString());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DiscoveredDevice::fromJson(object, "10.0.0.7"));
            return;
        }
        const auto d = DiscoveredDevice::fromJson(object, QStringLiteral("10.0.0.7"));
        QTEST(d.id, "id");
        QTEST(d.username, "name");
        QTEST(d.port, "port");
        QCOMPARE(d.ip, QStringLiteral("10.0.0.7"));
        QCOMPARE(d.type, DiscoveryType::wifi);
    }

    void mergesRecords_data()
    {
        QTest::addColumn<QString>("idA");
        QTest::addColumn<QString>("nameA");
        QTest::addColumn<QString>("ipA");
        QTest::addColumn<QString>("idB");
        QTest::addColumn<QString>("nameB");
        QTest::addColumn<QString>("ipB");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        // a is the record that is kept and b supplies fallbacks: a placeholder or blank name in a
        // is replaced by b's name, a name found inside b's longer name regardless of case gives
        // way to it, and unrelated names keep a's name.
        QTest::newRow("placeholder name") << "u1" << "Unknown Device" << "" << "u1" << "Desk" << "" << "u1" << "Desk" << "";
        QTest::newRow("blank name") << "u1" << "  " << "" << "u1" << "Desk" << "" << "u1" << "Desk" << "";
        QTest::newRow("longer form") << "u1" << "desk" << "" << "u1" << "My DESK pc" << "" << "u1" << "My DESK pc" << "";
        QTest::newRow("unrelated names") << "u1" << "Desk" << "" << "u1" << "Phone" << "" << "u1" << "Desk" << "";
        // A manual_ id, or an id shaped like an address, gives way to b's real id while a's name
        // stays; of two real ids, a's id is kept.
        QTest::newRow("manual id") << "manual_10.0.0.2" << "Manual Device" << "10.0.0.2" << "uuid-9" << "Desk" << "10.0.0.2"
                                   << "uuid-9" << "Manual Device" << "10.0.0.2";
        QTest::newRow("dotted id") << "10.0.0.2" << "A" << "" << "uuid-9" << "B" << "" << "uuid-9" << "A" << "";
        QTest::newRow("two uuids") << "uuid-1" << "A" << "" << "uuid-2" << "A" << "" << "uuid-1" << "A" << "";
        QTest::newRow("usable address") << "u" << "A" << "0.0.0.0" << "u" << "A" << "10.1.1.1" << "u" << "A" << "10.1.1.1";
        QTest::newRow("disconnected stays") << "u" << "A" << "Disconnected" << "u" << "A" << "0.0.0.0" << "u" << "A"
                                            << "Disconnected";
    }
    void mergesRecords()
    {
        QFETCH(QString, idA);
        QFETCH(QString, nameA);
        QFETCH(QString, ipA);
        QFETCH(QString, idB);
        QFETCH(QString, nameB);
        QFETCH(QString, ipB);
        DiscoveredDevice a = device(idA, nameA, ipA);
        DiscoveredDevice b = device(idB, nameB, ipB);
        // b carries a type, an FTP port, the server flag and a lastSeen five seconds later; the
        // merged record keeps a's type but takes the other three.
        b.type = DiscoveryType::ble;
        b.ftpPort = 2121;
        b.isServer = true;
        b.lastSeen = a.lastSeen.addSecs(5);
        const DiscoveredDevice merged = a.mergeFallbackDetailsFrom(b);
        QTEST(merged.id, "id");
        QTEST(merged.username, "name");
        QTEST(merged.ip, "ip");
        QCOMPARE(merged.type, DiscoveryType::wifi);
        QCOMPARE(merged.ftpPort.value_or(0), 2121);
        QVERIFY(merged.isServer);
        QCOMPARE(merged.lastSeen, b.lastSeen);
    }

    void buildsPresenceDatagrams()
    {
        // No FTP port is set here, so the given user and password still come out as null in the
        // first datagram.
        presence::Announcement a{QStringLiteral("id-1"), QStringLiteral("Desk"), std::nullopt,
                                 QStringLiteral("user"), QStringLiteral("pass"), std::nullopt};
        // The key order is fixed, so the datagram is compared byte for byte; build fills in
        // platform and type itself, and is_reply appears only when the second argument is true.
        QCOMPARE(presence::build(a),
                 QByteArray("{\"id\":\"id-1\",\"username\":\"Desk\",\"port\":5000,\"ftp_port\":null,\"ftp_user\":null,"
                            "\"ftp_pass\":null,\"auth_token\":null,\"platform\":\"windows\",\"type\":\"direct_share_v1\"}"));
        a.ftpPort = 2121;
        a.authToken = QStringLiteral("Tok3n");
        QCOMPARE(presence::build(a, true),
                 QByteArray("{\"id\":\"id-1\",\"username\":\"Desk\",\"port\":5000,\"ftp_port\":2121,\"ftp_user\":\"user\","
                            "\"ftp_pass\":\"pass\",\"auth_token\":\"Tok3n\",\"platform\":\"windows\","
                            "\"type\":\"direct_share_v1\",\"is_reply\":true}"));
    }

    void readsOnlyOtherPeersDatagrams_data()
    {
        // read accepts only an object with a string id other than our own, the type
        // direct_share_v1, valid UTF-8 and well-typed members; anything else yields no value
        // rather than an error.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("read");
        QTest::newRow("peer") << QByteArray("{\"id\":\"peer\",\"type\":\"direct_share_v1\"}") << true;
        QTest::newRow("own") << QByteArray("{\"id\":\"me\",\"type\":\"direct_share_v1\"}") << false;
        QTest::newRow("no id") << QByteArray("{\"type\":\"direct_share_v1\"}") << false;
        QTest::newRow("numeric id") << QByteArray("{\"id\":5,\"type\":\"direct_share_v1\"}") << false;
        QTest::newRow("other type") << QByteArray("{\"id\":\"peer\",\"type\":\"other\"}") << false;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("not utf-8") << QByteArray("{\"id\":\"\xff\xfe\",\"type\":\"direct_share_v1\"}") << false;
        QTest::newRow("not json") << QByteArray("hello") << false;
        QTest::newRow("bad member") << QByteArray("{\"id\":\"peer\",\"type\":\"direct_share_v1\",\"is_server\":1}")
                                    << false;
    }
    void readsOnlyOtherPeersDatagrams()
    {
        QFETCH(QByteArray, datagram);
        // The arguments are the datagram, the sender's address and this device's id.
        QTEST(presence::read(datagram, QStringLiteral("10.0.0.2"), QStringLiteral("me")).has_value(), "read");
    }

    void picksAnnouncementTargets()
    {
        const auto targets = presence::announcementTargets(
            {{QStringLiteral("wlan0"), {QStringLiteral("192.168.5.23")}},
             {QStringLiteral("veth12"), {QStringLiteral("10.9.9.9")}},
             {QStringLiteral("Local Area Connection"), {QStringLiteral("10.1.1.1")}},
             {QStringLiteral("eth1"), {QStringLiteral("127.0.0.1"), QStringLiteral("172.16.4.2")}}});
        QStringList names;
        for (const auto &t : targets)
            names.append(t.toString());
        QCOMPARE(names, (QStringList{"255.255.255.255", "239.255.255.250", "224.0.0.251", "192.168.5.255",
                                     "172.16.4.255"}));
    }

    void buildsBleRecords_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("ftp");
        QTest::addColumn<QByteArray>("record");
        // Only the first four characters of a long id go into the record, while a two-character id
        // goes in unchanged.
        QTest::newRow("long id, short name")
            << "3f2504e0-4f89-41d3-9a0c-0305e82c3301" << "Desk" << QStringList{"10.0.0.5", "192.168.1.9"} << 2121
            << (hex("dead") + "3f25" + hex("c0a80109" "0849" "03") + "Desk");
        QTest::newRow("two-byte id, no address")
            << "ab" << "Laptop!" << QStringList{"Disconnected"} << 0 << (hex("dead") + "ab" + hex("0000" "00000000" "0000" "03") + "Laptop!");
        // The name is cut so that the record stays within the size bounds checked below, and never
        // inside a UTF-8 character: ten ASCII characters keep seven, and three Korean characters
        // keep two.
        QTest::newRow("ten ascii characters") << "abcd" << "0123456789" << QStringList{"10.0.0.5"} << 0
                                              << (hex("dead") + "abcd" + hex("0a000005" "0000" "03") + "0123456");
        QTest::newRow("three-byte characters") << "abcd" << QStringLiteral("가나다") << QStringList{} << 0
                                               << (hex("dead") + "abcd" + hex("00000000" "0000" "03") + QStringLiteral("가나").toUtf8());
        QTest::newRow("public address last") << "abcd" << "" << QStringList{"127.0.0.1", "8.8.4.4"} << 0
                                             << (hex("dead") + "abcd" + hex("08080404" "0000" "03"));
    }
    void buildsBleRecords()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, addresses);
        QFETCH(int, ftp);
        const QByteArray record = ble::buildRecord(id, name, addresses, ftp ? std::optional<int>(ftp) : std::nullopt);
        QTEST(record, "record");
        // Every row must give a record of 13 to 20 bytes.
        QVERIFY(record.size() >= 13 && record.size() <= 20);
    }

    // A built record parsed back yields a BLE device with only the four-character id, plus the
    // address, FTP port, platform windows, the name and port 5000.
    void parsesBleRecords()
    {
        const QByteArray company = hex("ffff");
        const auto round = ble::parseManufacturerData(
            company + ble::buildRecord(QStringLiteral("3f2504e0"), QStringLiteral("Desk"),
                                       {QStringLiteral("192.168.1.9")}, 2121));
        QCOMPARE(round.kind, ble::Parsed::device);
        QCOMPARE(round.found.id, QStringLiteral("3f25"));
        QCOMPARE(round.found.ip, QStringLiteral("192.168.1.9"));
        QCOMPARE(round.found.ftpPort.value_or(0), 2121);
        QCOMPARE(round.found.platform.value_or(QString()), QStringLiteral("windows"));
        QCOMPARE(round.found.username, QStringLiteral("Desk"));
        QCOMPARE(round.found.port, 5000);
        QCOMPARE(round.found.type, DiscoveryType::ble);

        // Without name bytes the username reads as Unknown, with no platform and no FTP port.
        const auto nine = ble::parseManufacturerData(company + hex("dead") + "abcd" + hex("0a000001" "0000" "09"));
        QCOMPARE(nine.kind, ble::Parsed::device);
        QVERIFY(!nine.found.platform);
        QVERIFY(!nine.found.ftpPort);
        QCOMPARE(nine.found.username, QStringLiteral("Unknown"));

        // Apart from device, parsing can report malformed or ignored, and these payloads check
        // that the two are told apart.
        const auto twelve = ble::parseManufacturerData(company + hex("00dead") + "abcd" + hex("0a000001" "0000"));
        QCOMPARE(twelve.kind, ble::Parsed::malformed);
        QCOMPARE(ble::parseManufacturerData(hex("ffff") + QByteArray(12, 'x') + hex("de")).kind, ble::Parsed::ignored);
        QCOMPARE(ble::parseManufacturerData(hex("ffffdead")).kind, ble::Parsed::ignored);
        // A name byte that is not valid UTF-8 turns into U+FFFD instead of rejecting the record.
        const auto broken = ble::parseManufacturerData(company + hex("dead") + hex("ff") + "bcd" + hex("0a000001000001") +
                                                       hex("c3"));
        QCOMPARE(broken.kind, ble::Parsed::device);
        QCOMPARE(broken.found.username, QString(QChar::ReplacementCharacter));
    }
};

// Which of this computer's addresses count, and keeping the list fresh.
class LocalAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsPrivateAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        // The rows put the private edges of the 172 range at 16 and 31, and a second part that is
        // not a number is not private.
        QTest::newRow("172.15") << "172.15.0.9" << false;
        QTest::newRow("172.16") << "172.16.0.9" << true;
        QTest::newRow("172.31") << "172.31.255.1" << true;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("172 garbage") << "172.x.0.1" << false;
        QTest::newRow("10") << "10.2.3.4" << true;
        QTest::newRow("192.168") << "192.168.0.1" << true;
        QTest::newRow("public") << "8.8.8.8" << false;
    }
    void tellsPrivateAddresses()
    {
        QFETCH(QString, address);
        QTEST(addresses::isPrivate(address), "isPrivate");
    }

    void selectsAddresses_data()
    {
        using I = presence::Interface;
        QTest::addColumn<QList<I>>("interfaces");
        QTest::addColumn<QString>("wifi");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one wired") << QList<I>{{"enp3s0", {"192.168.1.4"}}} << "" << QStringList{"192.168.1.4"};
        QTest::newRow("private first") << QList<I>{{"if1", {"8.8.4.4"}}, {"if2", {"10.0.0.3"}}} << ""
                                       << QStringList{"10.0.0.3", "8.8.4.4"};
        QTest::newRow("preferred interface first")
            << QList<I>{{"docker0", {"172.17.0.1"}}, {"wlan0", {"192.168.1.9"}}} << ""
            << QStringList{"192.168.1.9", "172.17.0.1"};
        QTest::newRow("names with lo") << QList<I>{{"Local Area", {"10.1.1.1"}}, {"veth0", {"10.2.2.2"}}} << ""
                                       << QStringList{"Disconnected"};
        QTest::newRow("wifi fallback") << QList<I>{} << "10.9.9.9" << QStringList{"10.9.9.9"};
        QTest::newRow("nothing") << QList<I>{} << "0.0.0.0" << QStringList{"Disconnected"};
    }
    void selectsAddresses()
    {
        QFETCH(QList<presence::Interface>, interfaces);
        QFETCH(QString, wifi);
        QTEST(addresses::select(interfaces, wifi.isEmpty() ? std::nullopt : std::optional<QString>(wifi)), "expected");
    }

    void refreshesAfterChanges()
    {
        QStringList current{QStringLiteral("10.0.0.1")};
        LocalIpNotifier::Options options;
        // The source lambda reads current by reference, so assigning to current changes what the
        // notifier sees on its next refresh.
        options.source = [&] { return current; };
        options.settleDelay = std::chrono::milliseconds(100);
        options.watchSystem = false;
        LocalIpNotifier notifier(options);
        QCOMPARE(notifier.addresses(), current);
        int published = 0;
        QObject::connect(&notifier, &StateHolder::changed, &notifier, [&] { ++published; });
        // Each connectivity event publishes, once settled, even an unchanged list.
        notifier.connectivityChanged();
        // At 50 ms the 100 ms settle delay has not passed yet, so nothing has been published.
        QTest::qWait(50);
        QCOMPARE(published, 0);
        QTRY_COMPARE_WITH_TIMEOUT(published, 1, 2000);
        current = {QStringLiteral("192.168.0.2")};
        notifier.connectivityChanged();
        // A changed list is picked up after the settle delay as well.
        QTRY_COMPARE_WITH_TIMEOUT(notifier.addresses(), current, 2000);
    }
};

// The BLE service: what it makes of scan results, and a start without an adapter.
class BleServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void reportsWhatScansFind()
    {
        std::vector<DiscoveredDevice> found;
        // The first argument is our own id, and the callback collects each reported device.
        BluetoothDiscoveryService service(QStringLiteral("3f2504e0"), [&](const DiscoveredDevice &d) { found.push_back(d); });
        const QByteArray company = hex("ffff");
        service.handleScanResult(QStringLiteral("AA:BB"), QStringLiteral("Phone"),
                                 company + ble::buildRecord(QStringLiteral("9a9b9c9d"), QStringLiteral("Phone"),
                                                            {QStringLiteral("10.0.0.8")}, std::nullopt));
        QCOMPARE(found.size(), 1u);
        // The report carries only the four-character id prefix, which isSameDeviceId can match to
        // the full id.
        QCOMPARE(found[0].id, QStringLiteral("9a9b"));
        QCOMPARE(found[0].ip, QStringLiteral("10.0.0.8"));
        // A record cut short is listed by its advertised name only, without an address.
        service.handleScanResult(QStringLiteral("AA:CC"), QStringLiteral("Speaker"),
                                 company + hex("dead") + "abcd" + hex("0a000001" "0000"));
        QCOMPARE(found.size(), 2u);
        // This fallback report uses the Bluetooth address as the id and the advertised name as the
        // username.
        QCOMPARE(found[1].id, QStringLiteral("AA:CC"));
        QCOMPARE(found[1].username, QStringLiteral("Speaker"));
        QCOMPARE(found[1].ip, QStringLiteral("0.0.0.0"));
        QCOMPARE(found[1].type, DiscoveryType::ble);
        // Without a name, or without a record at all, nothing is listed.
        service.handleScanResult(QStringLiteral("AA:DD"), QString(), company + hex("dead") + "abcd" + hex("0a000001" "0000"));
        service.handleScanResult(QStringLiteral("AA:EE"), QStringLiteral("Watch"), hex("ffff0102030405"));
        QCOMPARE(found.size(), 2u);
    }

    void startsAndStopsWithoutAnAdapter()
    {
        if (QBluetoothLocalDevice().isValid())
            QSKIP("this machine has a Bluetooth adapter; the test would advertise over the air");
        // A null callback is accepted.
        BluetoothDiscoveryService service(QStringLiteral("3f2504e0"), nullptr);
        // start takes the name, the addresses and the FTP port; without an adapter it must still
        // finish, and after stop the service is neither scanning nor advertising.
        test::awaitTask(service.start(QStringLiteral("Desk"), {QStringLiteral("10.0.0.2")}, 2121));
        QTest::qWait(100);
        test::awaitTask(service.stop());
        QVERIFY(!service.isScanning());
        QVERIFY(!service.isAdvertising());
    }
};

// The presence service on loopback against a peer socket written by hand.
class DiscoveryServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void announcesAnswersAndReports()
    {
        // A raw socket acts as the peer, receiving announcements and sending hand-written
        // datagrams.
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        std::vector<DiscoveredDevice> found;
        DiscoveryServiceOptions options;
        options.bindAddress = QHostAddress::LocalHost;
        // Port 0 lets the system choose, and boundPort reports the chosen port after start.
        options.port = 0;
        options.targets = [] { return QList<QHostAddress>{QHostAddress::LocalHost}; };
        options.announcePort = peer.localPort();
        // With a 400 ms period nothing is expected at 200 ms, and the first announcement arrives
        // after one period.
        options.period = std::chrono::milliseconds(400);
        DiscoveryService service(QStringLiteral("me"), [&](const DiscoveredDevice &d) { found.push_back(d); }, options);
        service.start(QStringLiteral("Desk"));
        QVERIFY(service.boundPort() != 0);

        // Nothing goes out before the first period.
        QTest::qWait(200);
        QVERIFY(!peer.hasPendingDatagrams());
        QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), 2000);
        const json announcement = json::parse(peer.receiveDatagram().data().toStdString());
        QVERIFY(announcement["id"] == "me");
        QVERIFY(announcement["username"] == "Desk");
        // An announcement carries our id and name but no is_reply key.
        QVERIFY(!announcement.contains("is_reply"));

        // A peer's announcement is reported and answered at the port it came from.
        service.setUsername(QStringLiteral("Desk 2"));
        peer.writeDatagram("{\"id\":\"peer\",\"username\":\"Phone\",\"type\":\"direct_share_v1\"}",
                           QHostAddress::LocalHost, service.boundPort());
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1u, 2000);
        QCOMPARE(found[0].id, QStringLiteral("peer"));
        QCOMPARE(found[0].ip, QStringLiteral("127.0.0.1"));
        json reply;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Drains every datagram, announcements included, and keeps the last one marked
                // is_reply.
                while (peer.hasPendingDatagrams()) {
                    const json m = json::parse(peer.receiveDatagram().data().toStdString());
                    if (m.contains("is_reply"))
                        reply = m;
                }
                return !reply.is_null();
            }(),
            2000);
        QVERIFY(reply["is_reply"] == true);
        QVERIFY(reply["username"] == "Desk 2");

        // A reply is reported and not answered; our own id and junk are neither.
        service.stop(); // no more announcements to sort out
        // A fresh listener with the same options; its announcements still reach the peer socket
        // but carry no is_reply.
        DiscoveryService listener(QStringLiteral("me"), [&](const DiscoveredDevice &d) { found.push_back(d); }, options);
        listener.start(QStringLiteral("Desk"));
        // Our own id, text that is not JSON and an array are all dropped without a report or an
        // answer.
        for (const char *junk : {"{\"id\":\"me\",\"type\":\"direct_share_v1\"}", "not json", "[]"})
            peer.writeDatagram(junk, QHostAddress::LocalHost, listener.boundPort());
        peer.writeDatagram("{\"id\":\"peer2\",\"type\":\"direct_share_v1\",\"is_reply\":true}", QHostAddress::LocalHost,
                           listener.boundPort());
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 2u, 2000);
        QCOMPARE(found[1].id, QStringLiteral("peer2"));
        // Waits a little longer to confirm that no extra report arrives.
        QTest::qWait(150);
        QCOMPARE(found.size(), 2u);
        while (peer.hasPendingDatagrams()) {
            const json m = json::parse(peer.receiveDatagram().data().toStdString());
            QVERIFY2(!m.contains("is_reply"), "a reply or junk was answered");
        }
    }

    void aTakenPortIsReported()
    {
        QUdpSocket taken;
        // DontShareAddress keeps the port exclusive, so the service cannot bind it.
        QVERIFY(taken.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
        DiscoveryServiceOptions options;
        options.bindAddress = QHostAddress::LocalHost;
        options.port = taken.localPort();
        DiscoveryService service(QStringLiteral("me"), nullptr, options);
        // start throws DiscoveryError and leaves the service not running.
        QVERIFY_THROWS_EXCEPTION(DiscoveryError, service.start(QStringLiteral("Desk")));
        QVERIFY(!service.isRunning());
    }
};

int runDiscoveryNotifierTest(int argc, char **argv);
int runRadioLinksTest(int argc, char **argv);

// Runs every class in turn in one QCoreApplication, and the result is the OR of all statuses,
// nonzero if any class failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    DiscoveryRulesTest rules;
    status |= QTest::qExec(&rules, argc, argv);
    DiscoveryServiceTest service;
    status |= QTest::qExec(&service, argc, argv);
    LocalAddressTest addresses;
    status |= QTest::qExec(&addresses, argc, argv);
    BleServiceTest bleService;
    status |= QTest::qExec(&bleService, argc, argv);
    status |= runDiscoveryNotifierTest(argc, argv);
    status |= runRadioLinksTest(argc, argv);
    return status;
}

#include "discovery_test.moc"
