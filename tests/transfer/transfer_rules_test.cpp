/*
 * Checks the transfer feature's pure functions with data-driven Qt tests. Each *_data slot fills a
 * table, and the matching slot reads one row at a time through QFETCH and compares results against
 * a named column with QTEST. Route planning builds a DiscoveredDevice from the row, asks
 * SmartTransferCoordinator for a plan, and checks its primary route, fallback list, best external
 * fallback and message. Other slots cover duplicate names, path stripping, receiver file actions,
 * JSON headers and acknowledgements, exact message key order, user-facing error text and Wi-Fi
 * Direct peer matching. Slots share no state.
 */
#include "features/transfer/logic/p2p_peer_match.h"
#include "features/transfer/logic/smart_transfer_coordinator.h"
#include "features/transfer/logic/transfer_messages.h"
#include "features/transfer/providers/transfer_notifier.h"

#include <QTest>

using namespace tarnquill;
using json = nlohmann::ordered_json;
using Route = SmartTransferRoute;

// QTest can only hold these enums in data columns once they are registered as metatypes, so
// addColumn<TransferMode> and QFETCH depend on these two lines.
Q_DECLARE_METATYPE(TransferMode)
Q_DECLARE_METATYPE(DiscoveryType)

namespace {

// Joins route names in list order with commas, so a whole fallback list compares as one string; an
// empty list gives an empty string, which rows with no fallbacks expect.
QString routes(const std::vector<Route> &list)
{
    QStringList names;
    for (Route route : list)
        names.append(routeName(route));
    return names.join(QLatin1Char(','));
}

} // namespace

// The pure rules of transfers: route planning, transfer names, file actions, message
// readers, error texts and Wi-Fi Direct peer matching.
class TransferRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void plansRoutes_data()
    {
        QTest::addColumn<TransferMode>("mode");
        QTest::addColumn<DiscoveryType>("type");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("fallbacks");
        QTest::addColumn<QString>("best");
        QTest::addColumn<QString>("message");

        const auto wifi = DiscoveryType::wifi;
        // Only a LAN address: lanTcp leads, manual is the sole fallback, and no best external
        // fallback is reported.
        QTest::newRow("lan, nothing else") << TransferMode::wifiDirect << wifi << "192.168.1.20" << false << false
                                           << "lanTcp" << "manual" << "" << "Device has a usable LAN address.";
        // With FTP and a token as well, the fallbacks run ftp, webFallback, manual, and ftp is
        // chosen over webFallback as best.
        QTest::newRow("lan with ftp and token")
            << TransferMode::wifiDirect << wifi << "192.168.1.20" << true << true << "lanTcp"
            << "ftp,webFallback,manual" << "ftp" << "Device has a usable LAN address.";
        // No usable address but a token: webFallback becomes the route and also appears in the
        // fallbacks.
        QTest::newRow("no ip, token only") << TransferMode::wifiDirect << wifi << "0.0.0.0" << false << true
                                           << "webFallback" << "webFallback,manual" << "webFallback"
                                           << "Desk is available through the web portal.";
        // Nothing usable at all: manual is the route, the fallback list is empty, and the best
        // fallback is manual itself.
        QTest::newRow("disconnected, nothing")
            << TransferMode::wifiDirect << wifi << "Disconnected" << false << false << "manual" << "" << "manual"
            << "No automatic route is available for Desk. Try manual IP or FTP.";
        // An empty IP with an FTP port makes ftp the primary route.
        QTest::newRow("no ip, ftp") << TransferMode::wifiDirect << wifi << "" << true << false << "ftp" << "manual"
                                    << "ftp" << "Desk is available through FTP.";
        // Bluetooth mode puts nearby first even with an address, and moves lanTcp into the
        // fallbacks.
        QTest::newRow("bluetooth with ip") << TransferMode::bluetooth << wifi << "10.0.0.2" << true << false
                                           << "nearby" << "lanTcp,ftp,manual" << "ftp"
                                           << "Bluetooth mode uses Nearby as the cross-platform transport.";
        // A BLE device without an address still gets nearby in Bluetooth mode, and no best
        // external fallback exists.
        QTest::newRow("bluetooth without ip") << TransferMode::bluetooth << DiscoveryType::ble << "0.0.0.0" << false
                                              << false << "nearby" << "manual" << ""
                                              << "Bluetooth mode uses Nearby as the cross-platform transport.";
        // In FTP mode with neither an FTP port nor a token, the row still expects webFallback as
        // route and best, with lanTcp pushed to the fallbacks.
        QTest::newRow("ftp mode, no ftp, no token") << TransferMode::ftp << wifi << "10.0.0.2" << false << false
                                                    << "webFallback" << "lanTcp,manual" << "webFallback"
                                                    << "Desk is available through the web portal.";
        QTest::newRow("ftp mode with ftp") << TransferMode::ftp << wifi << "10.0.0.2" << true << true << "ftp"
                                           << "lanTcp,webFallback,manual" << "ftp" << "Desk is available through FTP.";
        // A nearby-discovered peer that already has an IP goes straight to lanTcp, keeping ftp as
        // a fallback.
        QTest::newRow("nearby peer with ip") << TransferMode::wifiDirect << DiscoveryType::nearby << "10.0.0.2" << true
                                             << false << "lanTcp" << "ftp,manual" << "ftp"
                                             << "Nearby already resolved a LAN address.";
        // A nearby peer without an IP stays on the nearby route, because an IP handshake is still
        // needed.
        QTest::newRow("nearby peer without ip") << TransferMode::wifiDirect << DiscoveryType::nearby << "0.0.0.0"
                                                << false << false << "nearby" << "manual" << ""
                                                << "Nearby endpoint needs an IP handshake.";
        // A p2p-discovered peer gets the wifiDirect route, and its token puts webFallback in front
        // of manual.
        QTest::newRow("wi-fi direct peer") << TransferMode::wifiDirect << DiscoveryType::p2p << "0.0.0.0" << false
                                           << true << "wifiDirect" << "webFallback,manual" << "webFallback"
                                           << "Wi-Fi Direct peer should be connected before socket transfer.";
    }
    // Builds the device from the row. The ftp and token flags only decide whether ftpPort and
    // authToken are set; otherwise they keep their defaults. id and username are fixed, so every
    // message names the same device.
    void plansRoutes()
    {
        QFETCH(TransferMode, mode);
        QFETCH(DiscoveryType, type);
        QFETCH(QString, ip);
        QFETCH(bool, ftp);
        QFETCH(bool, token);
        DiscoveredDevice device;
        device.id = QStringLiteral("d1");
        device.username = QStringLiteral("Desk");
        device.ip = ip;
        device.type = type;
        if (ftp)
            device.ftpPort = 2121;
        if (token)
            device.authToken = QStringLiteral("Ab3dEf7h");
        const SmartTransferPlan plan = SmartTransferCoordinator::plan(device, mode);
        QTEST(routeName(plan.route), "route");
        QTEST(routes(plan.fallbacks), "fallbacks");
        const auto best = SmartTransferCoordinator::bestExternalFallback(plan);
        // An empty optional becomes an empty string, matching rows whose best column is "".
        QTEST(best ? routeName(*best) : QString(), "best");
        QTEST(SmartTransferCoordinator::fallbackMessage(plan, device.username), "message");
    }

    // routeLabel gives a generic label for no route. The two canBootstrap checks depend on the
    // device's discovery type and the plan's route. The BLE device has an IP, yet still qualifies
    // for Wi-Fi Direct bootstrap until its type becomes wifi.
    void labelsRoutesAndBootstraps()
    {
        QCOMPARE(SmartTransferCoordinator::routeLabel(Route::lanTcp), QStringLiteral("App-to-App"));
        QCOMPARE(SmartTransferCoordinator::routeLabel(Route::webFallback), QStringLiteral("Web"));
        QCOMPARE(SmartTransferCoordinator::routeLabel(std::nullopt), QStringLiteral("Transfer"));
        DiscoveredDevice ble;
        ble.type = DiscoveryType::ble;
        ble.ip = QStringLiteral("10.0.0.9");
        // Only the primary route is set; the other two plan members are left empty.
        SmartTransferPlan wifiDirect{Route::wifiDirect, {}, {}};
        QVERIFY(SmartTransferCoordinator::canBootstrapWifiDirect(wifiDirect, ble));
        ble.type = DiscoveryType::wifi;
        QVERIFY(!SmartTransferCoordinator::canBootstrapWifiDirect(wifiDirect, ble));
        DiscoveredDevice nearby;
        nearby.type = DiscoveryType::nearby;
        QVERIFY(SmartTransferCoordinator::canBootstrapNearby({Route::nearby, {}, {}}, nearby));
        QVERIFY(!SmartTransferCoordinator::canBootstrapNearby({Route::lanTcp, {}, {}}, nearby));
    }

    // Names clash without regard to letter case. A later clash gets _2, _3 and so on, inserted
    // before the last extension in the name's own case. Dot files and names without an extension
    // get the suffix at the end.
    void buildsUniqueTransferNames_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("three photos") << QStringList{"/a/photo.jpg", "/b/photo.jpg", "/c/photo.jpg"}
                                      << QStringList{"photo.jpg", "photo_2.jpg", "photo_3.jpg"};
        QTest::newRow("letter case") << QStringList{"/x/Report.PDF", "/y/report.pdf"}
                                     << QStringList{"Report.PDF", "report_2.pdf"};
        QTest::newRow("a.txt and A.TXT") << QStringList{"/1/a.txt", "/2/A.TXT"} << QStringList{"a.txt", "A_2.TXT"};
        QTest::newRow("double extension") << QStringList{"/1/archive.tar.gz", "/2/archive.tar.gz"}
                                          << QStringList{"archive.tar.gz", "archive.tar_2.gz"};
        QTest::newRow("dot file, no extension") << QStringList{"/1/.env", "/2/.env", "/3/README", "/4/readme"}
                                                << QStringList{".env", ".env_2", "README", "readme_2"};
        // "a.txt" is kept, and "a_2.txt" is kept as given. The third "a.txt" would become
        // "a_2.txt", which is taken, so it moves on to "a_3.txt".
        QTest::newRow("numbered name already taken") << QStringList{"/1/a.txt", "/2/a_2.txt", "/3/a.txt"}
                                                     << QStringList{"a.txt", "a_2.txt", "a_3.txt"};
    }
    void buildsUniqueTransferNames()
    {
        QFETCH(QStringList, paths);
        QTEST(transfer::buildTransferFileNames(paths), "names");
    }

    // safeBaseName keeps only the last piece after any '/' or '\'. It refuses, returning an empty
    // optional, when that piece is empty, "." or "..", or contains NUL or a newline.
    void keepsNamesInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base"); // empty: refused
        QTest::newRow("plain") << "a.txt" << "a.txt";
        QTest::newRow("folders") << "sub/dir/a.txt" << "a.txt";
        QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
        // Both separators count, so "../x\\../y.txt" splits down to "y.txt".
        QTest::newRow("mixed") << "../x\\../y.txt" << "y.txt";
        QTest::newRow("dot dot") << "../.." << "";
        QTest::newRow("dot") << "a/." << "";
        QTest::newRow("trailing slash") << "dir/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
        QTest::newRow("newline") << "a\nb" << "";
        QTest::newRow("unicode") << QStringLiteral("사진.jpg") << QStringLiteral("사진.jpg");
    }
    void keepsNamesInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        // value_or turns a refusal into the empty string used by the refused rows.
        QCOMPARE(transfer::safeBaseName(name).value_or(QString()), base);
    }

    // actionFor reads the entry for "f.bin" against a file size of 500. An entry may be plain text
    // or an object with "action". A missing document, missing entry, unknown text or a number
    // falls back to overwrite. Resume offsets above the size or below zero become 0, and fractions
    // are truncated: 99.9 gives 99.
    void readsFileActions_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("offset");
        const int overwrite = transfer::FileAction::overwrite, skip = transfer::FileAction::skip,
                  resume = transfer::FileAction::resume;
        QTest::newRow("null") << "null" << overwrite << qint64(0);
        QTest::newRow("absent") << "{\"other.txt\":\"skip\"}" << overwrite << qint64(0);
        QTest::newRow("skip text") << "{\"f.bin\":\"skip\"}" << skip << qint64(0);
        QTest::newRow("skip object") << "{\"f.bin\":{\"action\":\"skip\"}}" << skip << qint64(0);
        QTest::newRow("resume") << "{\"f.bin\":{\"action\":\"resume\",\"offset\":200}}" << resume << qint64(200);
        // Offset 1000 is past the 500-byte size, so reading restarts at 0 rather than clamping to
        // 500.
        QTest::newRow("resume past the end") << "{\"f.bin\":{\"action\":\"resume\",\"offset\":1000}}" << resume
                                             << qint64(0);
        QTest::newRow("negative offset") << "{\"f.bin\":{\"action\":\"resume\",\"offset\":-5}}" << resume << qint64(0);
        QTest::newRow("fractional offset") << "{\"f.bin\":{\"action\":\"resume\",\"offset\":99.9}}" << resume
                                           << qint64(99);
        // An offset is still read without an action, so overwrite comes back with offset 7.
        QTest::newRow("offset without action") << "{\"f.bin\":{\"offset\":7}}" << overwrite << qint64(7);
        QTest::newRow("other text") << "{\"f.bin\":\"keep\"}" << overwrite << qint64(0);
        QTest::newRow("number") << "{\"f.bin\":3}" << overwrite << qint64(0);
    }
    void readsFileActions()
    {
        QFETCH(QString, actions);
        // 500 is the local file size that offsets are checked against.
        const auto action = transfer::actionFor(json::parse(actions.toStdString()), QStringLiteral("f.bin"), 500);
        QTEST(int(action.kind), "kind");
        QTEST(action.offset, "offset");
    }

    // readFileHeader needs a string name, a non-negative numeric size, index and total_count.
    // start_offset is optional (default 0) but must be numeric. A non-numeric last_modified_millis
    // is dropped, a fraction is truncated (12.9 gives 12), and a value beyond the 64-bit range
    // throws.
    void readsFileHeaders_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("modified"); // -1: none
        QTest::newRow("full") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1,\"start_offset\":3,\"last_modified_millis\":1700000000123}"
                              << true << qint64(3) << qint64(1700000000123);
        QTest::newRow("no offset, no time") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1}" << true
                                            << qint64(0) << qint64(-1);
        QTest::newRow("fractional time") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1,\"last_modified_millis\":12.9}"
                                         << true << qint64(0) << qint64(12);
        QTest::newRow("time as text is ignored") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1,\"last_modified_millis\":\"x\"}"
                                                 << true << qint64(0) << qint64(-1);
        QTest::newRow("size as text") << "{\"name\":\"a\",\"size\":\"5\",\"index\":0,\"total_count\":1}" << false << qint64(0)
                                      << qint64(-1);
        QTest::newRow("missing index") << "{\"name\":\"a\",\"size\":5,\"total_count\":1}" << false << qint64(0)
                                       << qint64(-1);
        QTest::newRow("name as number") << "{\"name\":1,\"size\":5,\"index\":0,\"total_count\":1}" << false << qint64(0)
                                        << qint64(-1);
        QTest::newRow("negative size") << "{\"name\":\"a\",\"size\":-1,\"index\":0,\"total_count\":1}" << false
                                       << qint64(0) << qint64(-1);
        QTest::newRow("time out of range") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1,\"last_modified_millis\":1e300}"
                                           << false << qint64(0) << qint64(-1);
        QTest::newRow("offset as text") << "{\"name\":\"a\",\"size\":5,\"index\":0,\"total_count\":1,\"start_offset\":\"3\"}"
                                        << false << qint64(0) << qint64(-1);
    }
    // Invalid rows must throw TransferError before any field is read; -1 stands in for an absent
    // modification time.
    void readsFileHeaders()
    {
        QFETCH(QString, message);
        QFETCH(bool, valid);
        const json object = json::parse(message.toStdString());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(TransferError, transfer::readFileHeader(object));
            return;
        }
        const auto header = transfer::readFileHeader(object);
        QTEST(header.startOffset, "offset");
        QTEST(header.lastModifiedMillis.value_or(-1), "modified");
    }

    // ordered_json keeps insertion order, so comparing dump() output pins the exact key order of
    // each outgoing message. file_id joins index, size and name with colons, e.g.
    // "0:1048576:photo.jpg". Empty optionals are written as JSON null rather than left out.
    void writesMessagesInKeyOrder()
    {
        const transfer::FileHeader header{QStringLiteral("photo.jpg"), 1048576, 0, 2, 1700000000000, 0};
        QCOMPARE(QString::fromStdString(transfer::fileHeaderJson(header, true).dump()),
                 QStringLiteral("{\"type\":\"file_transfer_v1\",\"file_id\":\"0:1048576:photo.jpg\",\"name\":\"photo.jpg\","
                                "\"size\":1048576,\"index\":0,\"total_count\":2,\"encrypted\":true,\"start_offset\":0,"
                                "\"last_modified_millis\":1700000000000}"));
        QCOMPARE(QString::fromStdString(transfer::transferResponse(false, "s1", std::nullopt, "receiver_busy").dump()),
                 QStringLiteral("{\"type\":\"transfer_response\",\"session_id\":\"s1\",\"accepted\":false,\"actions\":null,"
                                "\"reason\":\"receiver_busy\"}"));
        QCOMPARE(QString::fromStdString(
                     transfer::transferRequest({"s1", std::nullopt, QStringLiteral("me")}, json::array()).dump()),
                 QStringLiteral("{\"type\":\"transfer_request\",\"session_id\":\"s1\",\"files\":[],\"target_device_id\":null,"
                                "\"sender_device_id\":\"me\",\"operation_id\":null,\"is_continuation\":false,"
                                "\"has_more_batches\":false}"));
        QCOMPARE(QString::fromStdString(transfer::fileAckJson("a", 3, 10, true).dump()),
                 QStringLiteral("{\"type\":\"file_complete_ack\",\"name\":\"a\",\"index\":3,\"size\":10,\"ok\":true}"));
    }

    // A missing ok reads as false and a missing size as an empty optional. A present field of the
    // wrong type, such as text for ok or index, throws TransferError. No type field is required.
    void readsAcknowledgements()
    {
        const auto ack = transfer::readFileAck(json::parse("{\"type\":\"file_complete_ack\",\"name\":\"a\",\"index\":1}"));
        QCOMPARE(ack.name.value_or(QString()), QStringLiteral("a"));
        QVERIFY(!ack.ok);
        QVERIFY(!ack.size);
        QVERIFY_THROWS_EXCEPTION(TransferError, transfer::readFileAck(json::parse("{\"ok\":\"yes\"}")));
        QVERIFY_THROWS_EXCEPTION(TransferError, transfer::readFileAck(json::parse("{\"index\":\"1\"}")));
    }

    // friendlyTransferError drops prefixes such as "Exception: ", "Network error: " and "File
    // error: ", and turns blank text into a generic retry message. Known causes map to fixed
    // sentences; text it does not recognise, like the incomplete-file and five-minute rows, passes
    // through unchanged.
    void mapsErrorsForPeople_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("cancel with prefix") << "Exception: Transfer cancelled" << "Transfer cancelled.";
        QTest::newRow("empty") << "   " << "Transfer failed. Try again.";
        QTest::newRow("declined") << "Transfer declined by receiver" << "The receiver declined the transfer.";
        QTest::newRow("busy") << "receiver_busy"
                              << "The other device is busy sending or receiving another file. Try again shortly.";
        // An acceptance time-out and a refused connection both map to the same reach-the-device
        // advice.
        QTest::newRow("acceptance time-out")
            << "Timed out waiting for the receiver to accept. Start the transfer again."
            << "Could not reach the other device. Make sure both devices are awake, on the same network, and "
               "Tarnquill is open.";
        QTest::newRow("reset") << "Network error: Connection reset by peer"
                               << "The connection closed before the transfer finished. Keep both apps open and try "
                                  "again.";
        QTest::newRow("folder") << "File error: Folders or package files cannot be sent directly. Zip them first or "
                                   "use FTP/Web Portal."
                                << "Folders or package files cannot be sent directly. Zip them first or use FTP/Web "
                                   "Portal.";
        QTest::newRow("incomplete stays") << "Receiver reported incomplete file: a.bin (10/10 bytes)"
                                          << "Receiver reported incomplete file: a.bin (10/10 bytes)";
        QTest::newRow("five minutes stays")
            << "Could not reconnect for five minutes. The partial files were kept; try the transfer again to resume."
            << "Could not reconnect for five minutes. The partial files were kept; try the transfer again to resume.";
        QTest::newRow("wi-fi direct") << "Could not find Desk via Wi-Fi Direct."
                                      << "Wi-Fi Direct could not connect. Keep both devices on the radar screen and "
                                         "try again.";
        QTest::newRow("expired") << "No pending files to send"
                                 << "The transfer request expired. Start the file transfer again.";
        // Only the first line matters here; the trailing explanation after the newline does not
        // stop the match.
        QTest::newRow("refused") << "Connection Refused (10061).\nThis usually means..."
                                 << "Could not reach the other device. Make sure both devices are awake, on the same "
                                    "network, and Tarnquill is open.";
    }
    void mapsErrorsForPeople()
    {
        QFETCH(QString, raw);
        QTEST(TransferNotifier::friendlyTransferError(raw), "shown");
    }

    // Dropped connections and acknowledgement time-outs count as recoverable. Cancellation by the
    // peer, an incomplete file reported by the receiver and a missing local file do not.
    void tellsRecoverableInterruptions()
    {
        // QVERIFY2 prints the failing text, so a broken case names itself.
        for (const char *text : {"Network error: The remote host closed the connection",
                                 "Connection closed before a.bin finished (10/20 bytes)",
                                 "Timed out waiting for the receiver to acknowledge a.bin"})
            QVERIFY2(TransferNotifier::isRecoverableTransferInterruption(QString::fromLatin1(text)), text);
        for (const char *text : {"Transfer cancelled by the other device", "Receiver reported incomplete file: a (1/2 bytes)",
                                 "File error: File does not exist"})
            QVERIFY2(!TransferNotifier::isRecoverableTransferInterruption(QString::fromLatin1(text)), text);
    }

    // isMatch accepts a handshake "id|platform|name" whose id equals the device id, or a plain
    // name equal to the username ignoring case and surrounding spaces. Once p2pMac is set, a
    // matching MAC is enough even with an unrelated name. parseHandshake splits only at the first
    // two bars, so "My|Phone" stays one name.
    void matchesWifiDirectPeers()
    {
        DiscoveredDevice device;
        device.id = QStringLiteral("uuid-1");
        device.username = QStringLiteral("Desk");
        QVERIFY(p2p::isMatch({QStringLiteral("aa:bb"), QStringLiteral("uuid-1|android|Phone")}, device));
        QVERIFY(p2p::isMatch({QStringLiteral("aa:bb"), QStringLiteral("  desk ")}, device));
        QVERIFY(!p2p::isMatch({QStringLiteral("aa:bb"), QStringLiteral("uuid-2|android|Phone")}, device));
        device.p2pMac = QStringLiteral("aa:bb");
        QVERIFY(p2p::isMatch({QStringLiteral("aa:bb"), QStringLiteral("Other")}, device));
        const auto handshake = p2p::parseHandshake(QStringLiteral("id|ios|My|Phone"));
        QCOMPARE(handshake.name, QStringLiteral("My|Phone"));
        QCOMPARE(handshake.platform.value_or(QString()), QStringLiteral("ios"));
        const auto made = p2p::deviceFromPeer({QStringLiteral("cc:dd"), QStringLiteral("x|windows|Lap")}, device);
        QCOMPARE(made.id, QStringLiteral("x"));
        QCOMPARE(made.ip, QStringLiteral("0.0.0.0"));
        QCOMPARE(made.p2pMac.value_or(QString()), QStringLiteral("cc:dd"));
        QCOMPARE(made.type, DiscoveryType::p2p);
    }
};

// Runs every private slot of the class through QTest::qExec, which returns 0 only when all pass.
int runTransferRulesTest(int argc, char **argv)
{
    TransferRulesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_rules_test.moc"
