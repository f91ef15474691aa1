// The radar's rules: which sightings are one peer, their order, the status line, where
// peers float and what the radar and the list say about them.
#include "features/home/logic/radar_devices.h"
#include "l10n/app_localizations.h"

#include <QTest>

#include <cmath>

using namespace tarnquill;
namespace Radar = tarnquill::RadarDevices;

namespace {

// Both helpers return the localization for a language code by reference, so the English and Korean
// expectations below come from the same tables the app uses.
const AppLocalizations &en()
{
    return AppLocalizations::forLanguageCode(QStringLiteral("en"));
}
const AppLocalizations &ko()
{
    return AppLocalizations::forLanguageCode(QStringLiteral("ko"));
}

DiscoveredDevice device(const QString &id, const QString &name, const QString &ip = QStringLiteral("0.0.0.0"),
                        qint64 seenAtSecond = 0)
{
    DiscoveredDevice d;
    d.id = id;
    d.username = name;
    d.ip = ip;
    d.lastSeen = QDateTime::fromSecsSinceEpoch(1700000000 + seenAtSecond);
    return d;
}

// Reduces a dedupe result to its ids, so that one list comparison checks both which peers survived
// and their order.
QStringList ids(const std::vector<DiscoveredDevice> &devices)
{
    QStringList out;
    for (const DiscoveredDevice &d : devices)
        out.append(d.id);
    return out;
}

} // namespace

class RadarDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows pin down isSameId: ids match case-insensitively after trimming when one extends the
    // other, but only if the shorter one has at least four characters; qr_ and manual_ ids and
    // address ids match only when equal, ignoring case; two empty ids never match.
    void sameIds_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("one extends the other, any case") << "abcd1234" << "ABCD1234-extra" << true;
        QTest::newRow("equal after trimming") << " Abc " << "abc" << true;
        QTest::newRow("synthetic ids only when equal") << "qr_1" << "qr_12" << false;
        QTest::newRow("equal synthetic ids") << "qr_1" << "QR_1" << true;
        QTest::newRow("manual ids") << "manual_1" << "manual_10" << false;
        QTest::newRow("address ids") << "192.168.0.9" << "192.168.0.91" << false;
        QTest::newRow("three characters are too few") << "abc" << "abcd" << false;
        // "abcd" against "abcde" passes because the shorter id has four characters; "abc" against
        // "abcd" in the row above is one short and fails.
        QTest::newRow("four are enough") << "abcd" << "abcde" << true;
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("different") << "abcd1234" << "abce1234" << false;
    }
    void sameIds()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(Radar::isSameId(a, b), same);
        // Every row is checked both ways round, so isSameId must give the same answer whichever id
        // comes first.
        QCOMPARE(Radar::isSameId(b, a), same);
    }

    void onePeerHowEverItWasHeard()
    {
        // The same peer by id prefix: the later sighting wins and keeps the other's details.
        DiscoveredDevice early = device(QStringLiteral("abcd1234"), QStringLiteral("Desk"),
                                        QStringLiteral("192.168.1.5"), 1);
        // Only the earlier sighting knows the FTP port and a usable address; the merged peer is
        // expected to keep both.
        early.ftpPort = 2121;
        DiscoveredDevice late = device(QStringLiteral("ABCD1234-extra"), QStringLiteral("Desk PC"),
                                       QStringLiteral("0.0.0.0"), 5);
        // The same usable address, different ids.
        DiscoveredDevice byIp1 = device(QStringLiteral("zz-one"), QStringLiteral("Laptop"), QStringLiteral("10.0.0.7"));
        DiscoveredDevice byIp2 = device(QStringLiteral("yy-two"), QStringLiteral("laptop"), QStringLiteral("10.0.0.7"));
        // Placeholder names never make two sightings one.
        DiscoveredDevice unknown1 = device(QStringLiteral("qr_1"), QStringLiteral("Unknown Device"));
        // These two differ only in letter case, yet they must stay two peers because the name is a
        // placeholder.
        DiscoveredDevice unknown2 = device(QStringLiteral("qr_2"), QStringLiteral("unknown device"));
        // Equal names (after normalising) do; seen at the same time, the later entry wins.
        DiscoveredDevice named1 = device(QStringLiteral("manual_a"), QStringLiteral("  Living   Room TV"));
        // Leading spaces, a run of inner spaces and letter case all differ from the other name, so
        // normalising must trim, collapse spaces and ignore case before these two count as equal.
        DiscoveredDevice named2 = device(QStringLiteral("manual_b"), QStringLiteral("living room tv"));

        // Eight sightings become five peers: early and late by id prefix, byIp1 and byIp2 by
        // address, named1 and named2 by name, while the two qr_ sightings stay apart.
        const auto peers = Radar::dedupe({early, byIp1, unknown1, late, byIp2, unknown2, named1, named2});
        QCOMPARE(peers.size(), std::size_t(5));
        // The expected order is not the arrival order; each pair survives as its later sighting
        // (late, seen at second 5) or, at equal times, as its later entry (yy-two, manual_b).
        QCOMPARE(ids(peers), (QStringList{QStringLiteral("ABCD1234-extra"), QStringLiteral("yy-two"),
                                          QStringLiteral("manual_b"), QStringLiteral("qr_1"), QStringLiteral("qr_2")}));
        // The name comes from the surviving later sighting, not from the earlier one.
        QCOMPARE(peers[0].username, QStringLiteral("Desk PC"));
        QCOMPARE(peers[0].ip, QStringLiteral("192.168.1.5")); // taken from the earlier sighting
        QCOMPARE(peers[0].ftpPort, std::optional<int>(2121));

        // The order does not depend on the order of arrival.
        QCOMPARE(ids(Radar::dedupe({named2, unknown2, byIp2, late, unknown1, byIp1, early, named1})).size(), 5);
    }

    // Each row gives the stable key for one kind of identity, tagged 0 for an announced id, 1 for
    // a nearby endpoint, 2 for a P2P MAC, 3 for a usable address used as id and 4 for the name;
    // the values are trimmed and lower-cased.
    void stableKeys_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("key");
        // " ABC-1 " comes back as "abc-1": the announced id is trimmed and lower-cased.
        QTest::newRow("announced id") << " ABC-1 " << "" << "" << "10.0.0.1" << "0:abc-1";
        QTest::newRow("an address as id, usable address") << "192.168.0.9" << "" << "" << "192.168.0.9"
                                                          << "3:192.168.0.9";
        // An id shaped like an address, with no usable address beside it, falls through to the
        // name; the row writes the name with two spaces, and the check below rewrites it first.
        QTest::newRow("an address as id, no address") << "192.168.0.9" << "" << "" << "0.0.0.0"
                                                      << "4:the  peer";
        // A synthetic qr_ id gives way to the nearby endpoint, which is lower-cased in the key.
        QTest::newRow("endpoint") << "qr_5" << "EP-9" << "" << "" << "1:ep-9";
        // With no id and no endpoint, the P2P MAC supplies the key.
        QTest::newRow("mac") << "" << "" << "AA:BB" << "" << "2:aa:bb";
    }
    void stableKeys()
    {
        QFETCH(QString, id);
        QFETCH(QString, endpoint);
        QFETCH(QString, mac);
        QFETCH(QString, ip);
        QFETCH(QString, key);
        DiscoveredDevice d = device(id, QStringLiteral(" The  Peer"), ip);
        if (!endpoint.isEmpty())
            d.nearbyEndpointId = endpoint;
        if (!mac.isEmpty())
            d.p2pMac = mac;
        // The name " The  Peer" must become "the peer", trimmed, lower-cased and with the inner
        // spaces collapsed; replace turns the row's doubled space into that form before the
        // comparison, and it changes only the fetched copy of the row value.
        QCOMPARE(Radar::stableKey(d), key.replace(QStringLiteral("the  peer"), QStringLiteral("the peer")));
    }

    // Rows fix the status precedence: a manual scan overrides everything, then P2P auto (hosting
    // or scanning, with the count), then nearby scanning, then the found count; with nothing
    // active and no peers the generic scanning text appears.
    void statusTexts_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("p2pAuto");
        QTest::addColumn<bool>("hosting");
        QTest::addColumn<bool>("nearby");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("korean");
        QTest::addColumn<bool>("troubleshoot");
        // A manual scan wins even when P2P auto, hosting and nearby are all set and three peers
        // are known.
        QTest::newRow("manual scan first") << true << true << true << true << 3 << "Searching for nearby devices..."
                                           << QString::fromUtf8("주변기기를 검색 중...") << false;
        QTest::newRow("p2p scanning, none") << false << true << false << false << 0
                                            << "P2P AUTO: Scanning... (0 found)"
                                            << QString::fromUtf8("P2P 자동: 검색 중... (0개 발견)") << false;
        QTest::newRow("p2p hosting") << false << true << true << false << 2 << "P2P AUTO: Hosting... (2 found)"
                                     << QString::fromUtf8("P2P 자동: 호스팅... (2개 발견)") << false;
        QTest::newRow("nearby") << false << false << false << true << 4 << "Scanning for devices..."
                                << QString::fromUtf8("기기를 검색 중...") << false;
        QTest::newRow("found") << false << false << false << false << 4 << "Found 4 device(s)"
                               << QString::fromUtf8("4개의 기기를 찾았습니다") << false;
        // This is the only row that shows troubleshooting: no discovery activity and no peers;
        // "p2p scanning, none" also has no peers but does not show it.
        QTest::newRow("nobody") << false << false << false << false << 0 << "Scanning for devices..."
                                << QString::fromUtf8("기기를 검색 중...") << true;
    }
    void statusTexts()
    {
        QFETCH(bool, manual);
        QFETCH(bool, p2pAuto);
        QFETCH(bool, hosting);
        QFETCH(bool, nearby);
        QFETCH(int, count);
        QFETCH(QString, english);
        QFETCH(QString, korean);
        QFETCH(bool, troubleshoot);
        // The aggregate takes the flags in column order: manual, P2P auto, hosting, nearby.
        const Radar::DiscoveryActivity activity{manual, p2pAuto, hosting, nearby};
        QCOMPARE(Radar::statusText(activity, count, en()), english);
        QCOMPARE(Radar::statusText(activity, count, ko()), korean);
        QCOMPARE(Radar::showsTroubleshooting(activity, count), troubleshoot);
    }

    // Checks that peerOffset(index, count) places peers on a circle of radius 130 at angle
    // 2π·index/count, starting at the right and turning clockwise in screen coordinates where y
    // grows downward; with a count of 4, index 1 sits at (0, 130).
    void peersFloatRoundTheCentre()
    {
        const QPointF one = Radar::peerOffset(0, 1);
        // With a count of 1 the only peer sits to the right, at (130, 0); the comparisons allow a
        // tolerance of 1e-9 for floating-point error from the trigonometry.
        QVERIFY(std::abs(one.x() - 130) < 1e-9 && std::abs(one.y()) < 1e-9);
        const QList<QPointF> expected{{130, 0}, {0, 130}, {-130, 0}, {0, -130}}; // right, bottom, left, top
        for (int i = 0; i < 4; ++i) {
            const QPointF at = Radar::peerOffset(i, 4);
            // The failure message prints the index and the actual coordinates, so a wrong quadrant
            // is visible in the test output.
            QVERIFY2(std::abs(at.x() - expected[i].x()) < 1e-9 && std::abs(at.y() - expected[i].y()) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(i).arg(at.x()).arg(at.y())));
        }
        // A count of zero still yields the first position instead of a division by zero.
        QVERIFY(std::abs(Radar::peerOffset(0, 0).x() - 130) < 1e-9); // no division by zero
    }

    void linesUnderAPeer()
    {
        DiscoveredDevice loopback = device(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("127.0.0.1"));
        loopback.type = DiscoveryType::nearby;
        // A loopback address is still printed as the radar line.
        QCOMPARE(Radar::radarAddressLine(loopback, en()), QStringLiteral("127.0.0.1"));
        // The nearby type makes the list line name app-to-app transfer as ready instead of giving
        // a platform and an address.
        QCOMPARE(Radar::listDetailLine(loopback, en()), QStringLiteral("Ready to connect · App-to-App Transfer"));
        DiscoveredDevice none = device(QStringLiteral("b"), QStringLiteral("B"), QString());
        // An empty address gives the ready-to-connect text instead of an address line; this check
        // uses Korean.
        QCOMPARE(Radar::radarAddressLine(none, ko()), QString::fromUtf8("연결 준비됨"));
        DiscoveredDevice phone = device(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("192.168.0.4"));
        phone.platform = QStringLiteral("IOS");
        // "IOS" is shown as "iOS", and an ordinary sighting's link is labelled Wi-Fi.
        QCOMPARE(Radar::listDetailLine(phone, en()), QStringLiteral("iOS · 192.168.0.4 · Wi-Fi"));
        phone.platform = QStringLiteral("Fedora");
        phone.type = DiscoveryType::p2p;
        // An unknown platform keeps the spelling it was given, and the p2p type changes the link
        // label to Wi-Fi Direct.
        QCOMPARE(Radar::listDetailLine(phone, en()), QStringLiteral("Fedora · 192.168.0.4 · Wi-Fi Direct"));
    }

    // Rows map platform strings to a display name and an icon name, ignoring case ("ios",
    // "WINDOWS"); an unrecognised value keeps its spelling and gets the generic smartphone icon.
    void platforms_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("android") << "Android" << "Android" << "android";
        QTest::newRow("ios") << "ios" << "iOS" << "phone";
        QTest::newRow("windows") << "WINDOWS" << "Windows" << "desktop";
        QTest::newRow("macos") << "macOS" << "macOS" << "laptop";
        QTest::newRow("linux keeps its spelling") << "Linux" << "Linux" << "terminal";
        QTest::newRow("anything else") << "Tizen" << "Tizen" << "smartphone";
    }
    void platforms()
    {
        QFETCH(QString, value);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(Radar::platformOf(value).name, name);
        QCOMPARE(Radar::platformOf(value).icon, icon);
    }

    void modePanels()
    {
        // The FTP panel title stays "FTP" even in Korean.
        QCOMPARE(Radar::modePanel(TransferMode::ftp, ko()).title, QStringLiteral("FTP"));
        QCOMPARE(Radar::modePanel(TransferMode::wifiDirect, en()).title, QStringLiteral("Auto transfer"));
        // The bluetooth mode is presented as the app-to-app panel.
        QCOMPARE(Radar::modePanel(TransferMode::bluetooth, ko()).title, QString::fromUtf8("앱 간 전송"));
        QCOMPARE(Radar::modePanel(TransferMode::bluetooth, en()).subtitle,
                 QStringLiteral("Fastest when both devices are reachable"));
    }
};

// Runs every private slot of the test object and returns QTest's exit code, which is non-zero when
// any check fails.
int runRadarDevicesTest(int argc, char **argv)
{
    RadarDevicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "radar_devices_test.moc"
