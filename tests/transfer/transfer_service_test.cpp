/*
 * Drives the sending side of TransferService over a real loopback TCP connection against a
 * receiver scripted by each test. Link owns both ConnectionService ends: far listens and records
 * every packet, while near connects to it and carries the engine, whose callbacks collect errors,
 * completions and per-file results. A test sets onFarPacket to answer or hang up as packets
 * arrive, starts a send, then polls with QTRY macros until ended(). All files come from one
 * QTemporaryDir shared by every slot, so each slot writes into its own subfolder.
 */
#include "features/transfer/logic/transfer_service.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;
using json = nlohmann::ordered_json;

namespace {

// The sending engine on one end of a real loopback connection, and a receiving end the
// test drives by hand: it sees every packet and answers what the test tells it to.
struct Link
{
    // Listening end, standing in for the receiver; it answers only what onFarPacket tells it to.
    std::unique_ptr<ConnectionService> far;
    // Connecting end; its socket and packet stream feed the engine.
    std::unique_ptr<ConnectionService> near;
    // Every packet the far end saw, in arrival order, both JSON and binary.
    std::vector<Packet> received;
    std::shared_ptr<TransferService> engine;
    QStringList errors;
    QStringList completed;
    // One name and size pair per onFileComplete call.
    std::vector<std::pair<QString, qint64>> files;
    // Optional hook run after each packet is recorded, so received already holds that packet.
    std::function<void(const Packet &)> onFarPacket;

    // Callbacks capture this, so a Link must stay at one address while connections live. far
    // listens on port 0 so the system picks a free port. The engine needs near's active socket, so
    // it waits up to 5 s for the accept and only warns if that runs out. Transfer mode is switched
    // on last.
    explicit Link(TransferLimits limits = {})
    {
        ConnectionService::Callbacks farSide;
        farSide.onPacket = [this](const Packet &p) {
            received.push_back(p);
            if (onFarPacket)
                onFarPacket(p);
        };
        far = std::make_unique<ConnectionService>(0, farSide, QHostAddress::LocalHost);
        far->startServer();
        near = std::make_unique<ConnectionService>(0, ConnectionService::Callbacks{}, QHostAddress::LocalHost);
        test::awaitTask(near->connectTo(QStringLiteral("127.0.0.1"), far->serverPort()));
        if (!QTest::qWaitFor([this] { return far->activeSocket() != nullptr; }, 5000))
            qWarning("the far end did not accept the connection within 5 s");
        TransferCallbacks callbacks;
        callbacks.onError = [this](const QString &e) { errors.append(e); };
        callbacks.onComplete = [this](const QString &text) { completed.append(text); };
        callbacks.onFileComplete = [this](const QString &name, qint64 size) { files.emplace_back(name, size); };
        engine = std::make_shared<TransferService>(near->prepareTransferPacketStream(),
                                                   std::make_shared<SocketSink>(near->activeSocket()), nullptr,
                                                   callbacks, limits);
        near->setTransferMode(true);
    }

    void answer(const json &message) { far->sendPacket(Packet::fromJson(message)); }
    // Rebuilt on each call so QTRY polling sees new packets; packets without JSON content are
    // skipped.
    std::vector<json> messages() const
    {
        std::vector<json> out;
        for (const auto &p : received) {
            if (auto m = p.jsonContent())
                out.push_back(*m);
        }
        return out;
    }
    // Counts only binary payloads, i.e. file data, not control messages.
    qint64 dataBytes() const
    {
        qint64 total = 0;
        for (const auto &p : received)
            total += p.type == PacketType::binary ? p.payload.size() : 0;
        return total;
    }
    // True once the engine has reported either an error or completion.
    bool ended() const { return !errors.isEmpty() || !completed.isEmpty(); }
};

// Creates missing parent folders, then fills the file with size 'x' bytes; size 0 leaves it empty.
QString makeFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray(size, 'x'));
    return path;
}

json ack(const QString &name, qint64 index, qint64 size, bool ok)
{
    return transfer::fileAckJson(name, index, size, ok);
}

} // namespace

// The sending half of the engine against a receiving end written by hand.
class TransferServiceTest : public QObject
{
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // 128 files fit one transfer_request. 129 switch to a start message, pages and an end message:
    // 64 + 64 + 1 entries, five messages in all. The inner block destroys the first Link before
    // the second is made.
    void offersUpTo128FilesInOnePacket()
    {
        QStringList files;
        for (int i = 0; i < 129; ++i)
            files.append(makeFile(_dir, QStringLiteral("many/f%1").arg(i), 1));
        {
            Link link;
            test::awaitTask(link.engine->sendTransferRequest(files.mid(0, 128), QStringLiteral("me"),
                                                             QStringLiteral("s1"), QStringLiteral("you")));
            QTRY_COMPARE(link.messages().size(), 1u);
            const json request = link.messages()[0];
            QVERIFY(request["type"] == "transfer_request");
            QVERIFY(request["files"].size() == 128u);
            QVERIFY(request["target_device_id"] == "you");
        }
        Link link;
        test::awaitTask(link.engine->sendTransferRequest(files, QStringLiteral("me"), QStringLiteral("s2"), std::nullopt));
        QTRY_COMPARE(link.messages().size(), 5u);
        const auto m = link.messages();
        QVERIFY(m[0]["type"] == "transfer_request_start");
        QVERIFY(m[0]["total_count"] == 129);
        for (int page = 0; page < 3; ++page) {
            QVERIFY(m[1 + page]["type"] == "transfer_request_page");
            QVERIFY(m[1 + page]["page_index"] == page);
            QVERIFY(m[1 + page]["files"].size() == (page < 2 ? 64u : 1u));
        }
        QVERIFY(m[4]["type"] == "transfer_request_end");
        QVERIFY(m[4]["session_id"] == "s2");
    }

    // With 1500-byte packets, pages split further so no page dump exceeds 1500 bytes, yet all 129
    // entries still arrive. A single entry larger than a 200-byte packet cannot be split, so the
    // request fails with TransferError naming the file.
    void splitsPagesThatAreTooLarge()
    {
        QStringList files;
        for (int i = 0; i < 129; ++i)
            files.append(makeFile(_dir, QStringLiteral("split/file_with_a_longer_name_%1.txt").arg(i), 1));
        TransferLimits small;
        small.maxPacketBytes = 1500;
        Link link(small);
        test::awaitTask(link.engine->sendTransferRequest(files, std::nullopt, QStringLiteral("s3"), std::nullopt));
        QTRY_VERIFY(!link.messages().empty() && link.messages().back()["type"] == "transfer_request_end");
        std::size_t entries = 0;
        for (const json &m : link.messages()) {
            if (m["type"] == "transfer_request_page") {
                entries += m["files"].size();
                QVERIFY(m.dump().size() <= 1500);
            }
        }
        QCOMPARE(entries, 129u);

        const QString longName = makeFile(_dir, QStringLiteral("split/") + QString(200, QLatin1Char('n')), 1);
        TransferLimits tiny;
        tiny.maxPacketBytes = 200;
        Link refused(tiny);
        try {
            test::awaitTask(refused.engine->sendTransferRequest({longName}, std::nullopt, QStringLiteral("s4"),
                                                                std::nullopt));
            QFAIL("an entry larger than a packet cannot be offered");
        } catch (const TransferError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("A selected filename is too large to describe safely: ") + QString(200, 'n'));
        }
    }

    // A folder path throws FileSystemError before anything is written; the 50 ms wait lets any
    // stray packet arrive before checking none did.
    void refusesAFolder()
    {
        Link link;
        try {
            test::awaitTask(link.engine->sendTransferRequest({_dir.path()}, std::nullopt, QStringLiteral("s"),
                                                             std::nullopt));
            QFAIL("a folder cannot be sent");
        } catch (const FileSystemError &e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QLatin1String("Folders or package files")));
        }
        QTest::qWait(50);
        QVERIFY(link.received.empty());
    }

    // a.bin's 600 KiB arrive in chunks of at most 256 KiB. Only when all of it is counted does the
    // receiver send a b.bin ack, which the engine ignores while it waits for a.bin, then the real
    // one. b.bin is skipped by its action and reported with size 0. c.bin is empty, so its header
    // is the only signal and triggers its ack.
    void streamsFilesAndWaitsForTheirAcknowledgements()
    {
        const QString a = makeFile(_dir, QStringLiteral("send/a.bin"), 600 * 1024);
        const QString b = makeFile(_dir, QStringLiteral("send/b.bin"), 500);
        const QString c = makeFile(_dir, QStringLiteral("send/c.bin"), 0);
        Link link;
        qint64 dataSoFar = 0;
        link.onFarPacket = [&](const Packet &p) {
            if (p.type == PacketType::binary) {
                dataSoFar += p.payload.size();
                // Exact equality works because a.bin is the only file that sends data: b.bin is
                // skipped and c.bin is empty.
                if (dataSoFar == 600 * 1024) {
                    // An acknowledgement for another file first: ignored.
                    link.answer(ack(QStringLiteral("b.bin"), 1, 500, true));
                    link.answer(ack(QStringLiteral("a.bin"), 0, 600 * 1024, true));
                }
                return;
            }
            const auto m = p.jsonContent();
            if (m && (*m)["type"] == "file_transfer_v1" && (*m)["name"] == "c.bin")
                link.answer(ack(QStringLiteral("c.bin"), 2, 0, true));
        };
        json actions;
        actions["b.bin"] = "skip";
        link.engine->sendFiles({a, b, c}, actions);
        QTRY_VERIFY_WITH_TIMEOUT(link.ended(), 10000);
        QCOMPARE(link.errors, QStringList());
        QCOMPARE(link.completed, QStringList{QStringLiteral("All files sent")});
        QCOMPARE(link.files.size(), 3u);
        QVERIFY(link.files[1] == std::make_pair(QStringLiteral("b.bin"), qint64(0)));
        // Data packets are at most 256 KiB; the skipped file sent no header, the others kept
        // their positions.
        for (const auto &p : link.received)
            QVERIFY(p.payload.size() <= 256 * 1024);
        QCOMPARE(link.dataBytes(), 600 * 1024);
        std::vector<int> indexes;
        for (const json &m : link.messages()) {
            if (m["type"] == "file_transfer_v1")
                indexes.push_back(m["index"].get<int>());
        }
        QCOMPARE(indexes, (std::vector<int>{0, 2}));
        QTRY_VERIFY(link.messages().back()["type"] == "transfer_complete");
    }

    // A resume offset of 1000 on a 500-byte file must restart at 0 and send all 500 bytes.
    void resendsAWholeFileForAnImpossibleOffset()
    {
        const QString f = makeFile(_dir, QStringLiteral("offset/f.bin"), 500);
        Link link;
        link.onFarPacket = [&](const Packet &p) {
            // All 500 bytes fit one data packet, so the first binary packet is the point to
            // acknowledge.
            if (p.type == PacketType::binary)
                link.answer(ack(QStringLiteral("f.bin"), 0, 500, true));
        };
        json actions;
        actions["f.bin"] = json{{"action", "resume"}, {"offset", 1000}};
        link.engine->sendFiles({f}, actions);
        QTRY_VERIFY_WITH_TIMEOUT(link.ended(), 10000);
        QVERIFY(link.messages()[0]["start_offset"] == 0);
        QCOMPARE(link.dataBytes(), 500);
    }

    // "" means the receiver stays silent and "close" means it hangs up. A size mismatch fails even
    // with ok true, and a reset or abort message counts as cancellation.
    void failsOnBadAcknowledgements_data()
    {
        QTest::addColumn<QString>("reply"); // what the receiving end says after the data
        QTest::addColumn<QString>("error");
        QTest::newRow("not ok") << "{\"type\":\"file_complete_ack\",\"name\":\"f.bin\",\"index\":0,\"size\":3,\"ok\":false}"
                                << "Receiver reported incomplete file: f.bin (3/5 bytes)";
        QTest::newRow("wrong size") << "{\"type\":\"file_complete_ack\",\"name\":\"f.bin\",\"index\":0,\"size\":4,\"ok\":true}"
                                    << "Receiver reported incomplete file: f.bin (4/5 bytes)";
        QTest::newRow("reset") << "{\"type\":\"session_reset\"}" << "Transfer cancelled by the other device";
        QTest::newRow("abort") << "{\"type\":\"transfer_abort\"}" << "Transfer cancelled by the other device";
        QTest::newRow("wrong type") << "{\"type\":\"file_complete_ack\",\"name\":\"f.bin\",\"index\":\"0\"}"
                                    << "Invalid transfer message: index is not an integer";
        QTest::newRow("silence") << "" << "Timed out waiting for the receiver to acknowledge f.bin";
        QTest::newRow("hang up") << "close" << "Connection closed before receiver acknowledged f.bin";
    }
    void failsOnBadAcknowledgements()
    {
        QFETCH(QString, reply);
        const QString f = makeFile(_dir, QStringLiteral("bad/f.bin"), 5);
        TransferLimits limits;
        // 300 ms keeps the silent row's wait for the acknowledgement time-out short.
        limits.ackTimeout = std::chrono::milliseconds(300);
        Link link(limits);
        link.onFarPacket = [&](const Packet &p) {
            if (p.type != PacketType::binary)
                return;
            if (reply == QLatin1String("close"))
                link.far->closeSocket();
            else if (!reply.isEmpty())
                link.far->sendPacket({PacketType::json, reply.toUtf8()});
        };
        link.engine->sendFiles({f}, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(link.ended(), 10000);
        QCOMPARE(link.errors.size(), 1);
        QTEST(link.errors[0], "error");
        // A failed acknowledgement must not report the file as complete.
        QVERIFY(link.files.empty());
    }

    // A missing source file is reported through onError with a "File error:" prefix, not thrown
    // from sendFiles.
    void reportsAVanishedFile()
    {
        Link link;
        link.engine->sendFiles({_dir.filePath(QStringLiteral("gone.bin"))}, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(link.ended(), 10000);
        QCOMPARE(link.errors, QStringList{QStringLiteral("File error: File does not exist")});
    }
};

// Entry point that runs this class's slots through QTest::qExec.
int runTransferServiceTest(int argc, char **argv)
{
    TransferServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_service_test.moc"
