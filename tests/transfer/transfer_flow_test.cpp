/*
 * Runs end-to-end file transfers between whole application cores in one process, over loopback
 * sockets and real files, then checks the received bytes, history, trust and the final state on
 * each side. A Core builds an AppContainer in its own sandbox, creates a TransferNotifier with
 * short timings and registers it as the connection's transfer control, so offers that reach its
 * listener land in that notifier. Tests call initiateSend on one core and poll both states with
 * QTRY macros until they settle. Receivers answer prompts from handlers on the changed signal, and
 * SilentReceiver stands in to record offers without ever answering.
 */
#include "core/app_container.h"
#include "core/lifecycle/lifecycle_watcher.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/history/providers/history_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "support/await_task.h"
#include "support/cutting_proxy.h"
#include "support/raw_peer.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using namespace tarnquill;
using json = nlohmann::ordered_json;
using Status = TransferStateStatus;

namespace {

// Shortens the resume, retry-pause and discovery-restart waits so that reconnects happen well
// inside the tests' timeouts; every other TransferTimings field keeps its default, and some tests
// shorten more fields on the returned copy.
TransferTimings quickTimings()
{
    TransferTimings t;
    t.resumeInterval = std::chrono::milliseconds(300);
    t.attemptPause = std::chrono::milliseconds(50);
    t.discoveryRestartDelay = std::chrono::milliseconds(10);
    return t;
}

// Counts the offers that reach a session while it pretends a prompt is open.
class SilentReceiver final : public TransferControl
{
public:
    std::vector<IncomingTransferRequest> requests;
    // Reports waitingForAcceptance once one offer has been recorded, so the connection layer sees
    // an open prompt while nothing ever answers the sender; it reports idle only while no offer
    // has arrived.
    TransferStateStatus transferStatus() const override
    {
        return requests.empty() ? TransferStateStatus::idle : TransferStateStatus::waitingForAcceptance;
    }
    bool isWaitingForContinuationConnection() const override { return false; }
    // Keeps every offer, resends included, so tests can count them and check that they all carry
    // one session id.
    void handleIncomingRequest(const IncomingTransferRequest &request) override { requests.push_back(request); }
    // Responses and remote resets are dropped, so a session handled here never gets past the
    // offer.
    void handleResponse(const TransferResponse &) override {}
    void handleRemoteSessionReset() override {}
};

// One whole core on loopback: session listener on a free port, its own profile, and a
// transfer controller with short waits.
struct Core
{
    // Declared first, so it is built before and destroyed after the container and notifier that
    // use its profile, device info and wake lock.
    test::Sandbox sandbox;
    std::unique_ptr<AppContainer> container;
    // Members are destroyed in reverse order, so this notifier, which holds references to the
    // container's notifiers, goes before the container.
    std::unique_ptr<TransferNotifier> transfer;

    explicit Core(const QString &name, TransferTimings timings = quickTimings())
    {
        // The name is set before the container is built, and asDevice later reports the same value
        // as the username.
        sandbox.deviceInfo->name = name;
        const AppConfig config = sandbox.config();
        container = std::make_unique<AppContainer>(config, sandbox.platform());
        // The device id is initialized before the transfer notifier receives the id notifier and
        // before id() is ever read.
        container->deviceIdNotifier().initialize();
        transfer = std::make_unique<TransferNotifier>(
            TransferNotifier::Dependencies{connection(), container->deviceIdNotifier(),
                                           container->trustedDevicesNotifier(), container->historyNotifier(),
                                           container->downloadPathNotifier(), sandbox.wakeLock},
            timings);
        // Sends offers that arrive at this core's listener to the notifier; tests that install
        // SilentReceiver call this again to replace it.
        connection().setTransferControl(transfer.get());
    }

    ConnectionNotifier &connection() { return container->connectionNotifier(); }
    const TransferState &state() { return transfer->state(); }
    QString id() { return container->deviceIdNotifier().deviceId(); }
    quint16 port()
    {
        // The port reads as 0 until the listener is up, so this polls for up to 5 s; on timeout it
        // only warns and returns 0, and the later steps fail instead.
        if (!QTest::qWaitFor([this] { return connection().sessionPort() != 0; }, 5000))
            qWarning("the session listener did not start within 5 s");
        return connection().sessionPort();
    }
    // A nonzero viaPort lets a test route the sender through another port, such as a proxy, while
    // keeping this core's id and name; 0 means the listener's own port.
    DiscoveredDevice asDevice(quint16 viaPort = 0)
    {
        DiscoveredDevice device;
        device.id = id();
        device.username = sandbox.deviceInfo->name;
        device.ip = QStringLiteral("127.0.0.1");
        device.port = viaPort ? viaPort : port();
        return device;
    }
    QString folder(const QString &name) { return sandbox.makeFolder(name); }
    QList<HistoryItem> history() { return container->historyNotifier().state(); }
    // Accepts every prompt that opens, into `into`, with the given actions.
    void acceptPrompts(const QString &into, std::optional<json> actions = std::nullopt)
    {
        // The receiver is the transfer itself, so the connection ends with the notifier; the
        // checks leave sender-side and auto-accepted sessions alone and answer only manual
        // prompts.
        QObject::connect(transfer.get(), &StateHolder::changed, transfer.get(), [this, into, actions] {
            if (state().status == Status::waitingForAcceptance && !state().isSender && !state().isAutoAccepting)
                transfer->acceptTransfer(into, actions);
        });
    }
};

// Gives the same bytes for the same size and seed: whole 4-byte words come from a generator seeded
// with seed, and the last size % 4 bytes take the low byte of their own index. For size 10, words
// fill bytes 0 to 7, then bytes 8 and 9 become char(8) and char(9).
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // The bound i + 4 <= size stops before any partial word, so memcpy never writes past the
    // buffer.
    for (qint64 i = 0; i + 4 <= size; i += 4) {
        const quint32 value = generator.generate();
        std::memcpy(bytes.data() + i, &value, 4);
    }
    // Starts at the first byte that no whole word covered; for size 10 that is 10 - 2 = 8.
    for (qint64 i = size - size % 4; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Creates the parent folders, aborts the whole run through qFatal on a failed open or a short
// write, and returns the path so calls can be nested.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file from matching an expected empty content, as with empty.txt.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Streams the file through SHA-256 instead of reading it whole; a file that cannot be opened
    // or read yields a marker in place of a digest.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return "<unreadable>";
    return hash.result();
}

} // namespace

// Transfers between two whole cores in one process, over real loopback sockets and real
// files.
class TransferFlowTest : public QObject
{
    Q_OBJECT
private slots:
    void sendsALargeFileIntact()
    {
        // The size is 24 * 1024 * 1024 + 123 = 25165947 bytes, and 123 % 4 = 3, so the tail path
        // in randomBytes fills the last three bytes.
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        receiver.acceptPrompts(into);
        const QString source = writeFile(sender.sandbox.path(QStringLiteral("out/movie.bin")),
                                         randomBytes(24 * 1024 * 1024 + 123, 7));
        // A fixed time down to the millisecond lets the receiver's copy be compared exactly, which
        // shows that the modification time travels with the file.
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1500000000456);
        {
            // The scope closes the file again before the send begins.
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        int progressReports = 0;
        // Counts only the changes that carry progress, to show the receiver reported progress on
        // the way and not only at the end.
        QObject::connect(receiver.transfer.get(), &StateHolder::changed, receiver.transfer.get(),
                         [&] { progressReports += receiver.state().progress ? 1 : 0; });

        sender.transfer->initiateSend(receiver.asDevice(), {source});
        // The large file gets 60 s on the sender; the receiver, checked afterwards, needs only a
        // short extra wait to settle.
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::completed, 10000);

        const QString received = into + QStringLiteral("/movie.bin");
        QCOMPARE(digest(received), digest(source));
        QCOMPARE(QFileInfo(received).lastModified().toMSecsSinceEpoch(), modified.toMSecsSinceEpoch());
        // The receiver writes into a name with .partial added, as the resume test shows, so its
        // absence means the file was finished under its real name.
        QVERIFY(!QFileInfo::exists(received + QStringLiteral(".partial")));
        QVERIFY(progressReports > 0);
        QCOMPARE(receiver.state().progress->fraction, 1.0);

        QCOMPARE(sender.history().size(), 1);
        QCOMPARE(sender.history()[0].direction, TransferDirection::sent);
        // A direct session between the two apps is recorded with this route label in the sender's
        // history.
        QCOMPARE(sender.history()[0].routeLabel.value_or(QString()), QStringLiteral("App-to-App"));
        QCOMPARE(sender.history()[0].deviceName, QStringLiteral("Desk"));
        QCOMPARE(receiver.history().size(), 1);
        QCOMPARE(receiver.history()[0].receivedFilePath.value_or(QString()), received);
        QCOMPARE(receiver.history()[0].fileSizeBytes, qint64(24 * 1024 * 1024 + 123));
        // The wake lock was held during the transfer and let go at the end, on both sides.
        QVERIFY(sender.sandbox.wakeLock->changes >= 2 && !sender.sandbox.wakeLock->enabled);
        QVERIFY(receiver.sandbox.wakeLock->changes >= 2 && !receiver.sandbox.wakeLock->enabled);
        // Accepting a first transfer from a new device trusted it.
        QVERIFY(receiver.container->trustedDevicesNotifier().getDevice(sender.id()));
    }

    void sendsManyFilesWithCollidingNames()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        receiver.acceptPrompts(into);
        QStringList files;
        QMap<QString, QByteArray> expected;
        // 297 numbered files plus three special ones make 300. Names are zero-padded, so i = 7
        // gives file_007.dat; sizes run from 1 to 2999 because the upper bound is exclusive, and
        // the content is seeded by i.
        for (int i = 0; i < 297; ++i) {
            const QString name = QStringLiteral("file_%1.dat").arg(i, 3, 10, QLatin1Char('0'));
            const QByteArray bytes = randomBytes(QRandomGenerator::global()->bounded(1, 3000), quint32(i));
            files.append(writeFile(sender.sandbox.path(QStringLiteral("out/") + name), bytes));
            expected[name] = bytes;
        }
        files.append(writeFile(sender.sandbox.path(QStringLiteral("out/a/Report.PDF")), "upper"));
        // These two names differ only in case and come from separate folders, so they collide in
        // the flat destination; the later one arrives renamed as report_2.pdf.
        files.append(writeFile(sender.sandbox.path(QStringLiteral("out/b/report.pdf")), "lower"));
        // A zero-length file must still arrive and be counted.
        files.append(writeFile(sender.sandbox.path(QStringLiteral("out/empty.txt")), QByteArray()));
        expected[QStringLiteral("Report.PDF")] = "upper";
        expected[QStringLiteral("report_2.pdf")] = "lower";
        expected[QStringLiteral("empty.txt")] = QByteArray();

        sender.transfer->initiateSend(receiver.asDevice(), files);
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::completed, 10000);
        // Exactly 300 files shows that no collision overwrote another file.
        QCOMPARE(QDir(into).entryList(QDir::Files).size(), 300);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(readAll(into + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));
        // The receiver keeps one history entry for each file, the empty one included.
        QCOMPARE(receiver.history().size(), 300);
    }

    void asksAboutConflictsThenSkipsOrOverwrites()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        // a.txt and b.txt already exist, so an accept without actions stops at conflictsFound
        // instead of writing; c.txt has no conflict.
        writeFile(into + QStringLiteral("/a.txt"), "old a");
        writeFile(into + QStringLiteral("/b.txt"), "old b");
        QStringList files;
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            files.append(writeFile(sender.sandbox.path(QStringLiteral("out/") + QLatin1String(name)),
                                   QByteArray("new ") + name));
        // This handler accepts with no actions; the second, explicit accept happens after the
        // conflict state has been seen.
        QObject::connect(receiver.transfer.get(), &StateHolder::changed, receiver.transfer.get(), [&] {
            if (receiver.state().status == Status::waitingForAcceptance)
                receiver.transfer->acceptTransfer(into);
        });
        sender.transfer->initiateSend(receiver.asDevice(), files);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::conflictsFound, 20000);
        QCOMPARE(receiver.state().conflictingFiles.value_or(QStringList()),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        // While the receiver holds the conflicts, the sender still counts as waiting for
        // acceptance.
        QCOMPARE(sender.state().status, Status::waitingForAcceptance);

        // ordered_json keeps the keys in insertion order. Both forms of action are used: a bare
        // string for a.txt and an object with an action field for b.txt.
        json actions;
        actions["a.txt"] = "skip";
        actions["b.txt"] = json{{"action", "overwrite"}};
        receiver.transfer->acceptTransfer(into, actions);
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::completed, 10000);
        // Skipping keeps the old content, overwriting replaces it, and the file with no conflict
        // is written as it comes.
        QCOMPARE(readAll(into + QStringLiteral("/a.txt")), QByteArray("old a"));
        QCOMPARE(readAll(into + QStringLiteral("/b.txt")), QByteArray("new b.txt"));
        QCOMPARE(readAll(into + QStringLiteral("/c.txt")), QByteArray("new c.txt"));
        // The skipped file is in the sender's history with no bytes.
        const auto sent = sender.history();
        QVERIFY(std::any_of(sent.begin(), sent.end(),
                            [](const HistoryItem &i) { return i.fileName == "a.txt" && i.fileSizeBytes == 0; }));
    }

    // A decline fails the sender with a fixed message and a failure count of 1, returns the
    // receiver to idle and leaves no history on the sender.
    void declineEndsTheSend()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        QObject::connect(receiver.transfer.get(), &StateHolder::changed, receiver.transfer.get(), [&] {
            if (receiver.state().status == Status::waitingForAcceptance)
                receiver.transfer->declineTransfer();
        });
        const QString file = writeFile(sender.sandbox.path(QStringLiteral("out/x.txt")), "x");
        sender.transfer->initiateSend(receiver.asDevice(), {file});
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::failed, 20000);
        QCOMPARE(sender.state().errorMessage.value_or(QString()), QStringLiteral("The receiver declined the transfer."));
        QCOMPARE(sender.state().failureCount, 1);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::idle, 5000);
        QVERIFY(sender.history().empty());
    }

    void aBusyReceiverTurnsAwayASecondSender()
    {
        // No core answers the first offer, so the receiver stays in waitingForAcceptance while the
        // second sender tries.
        Core first(QStringLiteral("First")), second(QStringLiteral("Second")), receiver(QStringLiteral("Desk"));
        const QString a = writeFile(first.sandbox.path(QStringLiteral("out/a.txt")), "a");
        const QString b = writeFile(second.sandbox.path(QStringLiteral("out/b.txt")), "b");
        first.transfer->initiateSend(receiver.asDevice(), {a});
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::waitingForAcceptance, 20000);
        // The session is saved here to show that the second offer does not replace the one already
        // open.
        const auto session = receiver.state().sessionId;

        second.transfer->initiateSend(receiver.asDevice(), {b});
        QTRY_COMPARE_WITH_TIMEOUT(second.state().status, Status::failed, 20000);
        QCOMPARE(second.state().errorMessage.value_or(QString()),
                 QStringLiteral("The other device is busy sending or receiving another file. Try again shortly."));
        // The busy refusal reaches only the second sender; the receiver and the first sender stay
        // exactly where they were.
        QCOMPARE(receiver.state().status, Status::waitingForAcceptance);
        QCOMPARE(receiver.state().sessionId, session);
        QCOMPARE(first.state().status, Status::waitingForAcceptance);
    }

    void refusesARequestForAnotherDevice()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString file = writeFile(sender.sandbox.path(QStringLiteral("out/x.txt")), "x");
        TransferNotifier::SendOptions options;
        // This id differs from the receiver's own, so the receiver rejects the offer itself and
        // records both the target id and its own id in its message.
        options.expectedDeviceId = QStringLiteral("ffffffff-0000-4000-8000-000000000000");
        sender.transfer->initiateSend(receiver.asDevice(), {file}, options);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::failed, 20000);
        QVERIFY(receiver.state().errorMessage->startsWith(
            QStringLiteral("Transfer rejected: Device ID mismatch (Target: ffffffff-0000-4000-8000-000000000000, My ID: ")));
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::failed, 10000);
        // The sender only learns of a decline and gets the generic text, not the reason for the
        // mismatch.
        QCOMPARE(sender.state().errorMessage.value_or(QString()), QStringLiteral("The receiver declined the transfer."));
    }

    void refusesFoldersBeforeOffering()
    {
        Core sender(QStringLiteral("Laptop"));
        // Declared before receiver, so it is destroyed after it, and the receiver's connection
        // never points at a destroyed control during teardown.
        SilentReceiver silent;
        Core receiver(QStringLiteral("Desk"));
        receiver.connection().setTransferControl(&silent);
        const QString folder = sender.folder(QStringLiteral("out/album"));
        // The path is a folder, so the sender fails before it offers anything.
        sender.transfer->initiateSend(receiver.asDevice(), {folder});
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::failed, 20000);
        QCOMPARE(sender.state().errorMessage.value_or(QString()),
                 QStringLiteral("Folders or package files cannot be sent directly. Zip them first or use FTP/Web "
                                "Portal."));
        // The short wait gives any stray offer time to arrive before the check that none did.
        QTest::qWait(100);
        QVERIFY(silent.requests.empty());
    }

    void repeatsTheRequestAndReconnectsWhenNobodyAnswers()
    {
        TransferTimings timings = quickTimings();
        // With resends every 150 ms and an 800 ms acceptance limit, about five offers go out on
        // the first socket, well over the three awaited below.
        timings.requestResendInterval = std::chrono::milliseconds(150);
        timings.acceptanceTimeout = std::chrono::milliseconds(800);
        Core sender(QStringLiteral("Laptop"), timings);
        SilentReceiver silent;
        Core receiver(QStringLiteral("Desk"));
        receiver.connection().setTransferControl(&silent);
        const QString file = writeFile(sender.sandbox.path(QStringLiteral("out/x.txt")), "x");
        QStringList seen;
        QObject::connect(sender.transfer.get(), &StateHolder::changed, sender.transfer.get(), [&] {
            if (sender.state().errorMessage)
                seen.append(*sender.state().errorMessage);
        });
        sender.transfer->initiateSend(receiver.asDevice(), {file});
        QTRY_VERIFY_WITH_TIMEOUT(silent.requests.size() >= 3, 10000);
        const QString session = silent.requests.front().sessionId.value_or(QString());
        // Every resend reuses the first offer's session id instead of starting a new session.
        for (const auto &request : silent.requests)
            QCOMPARE(request.sessionId.value_or(QString()), session);
        // After the acceptance time the socket is dropped and the sender reconnects with the
        // same session.
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("Connection interrupted. Reconnecting to resume transfer...")),
                                 10000);
        // The count is taken after the reconnect message appears, so further growth shows that
        // offers came in over the new connection.
        const std::size_t before = silent.requests.size();
        QTRY_VERIFY_WITH_TIMEOUT(silent.requests.size() > before, 10000);
        QCOMPARE(silent.requests.back().sessionId.value_or(QString()), session);
        QCOMPARE(sender.state().sessionId.value_or(QString()), session);
        // reset takes effect at once: the state is idle with no wait.
        sender.transfer->reset();
        QCOMPARE(sender.state().status, Status::idle);
    }

    void resumesAfterTheConnectionIsCut()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        receiver.acceptPrompts(into);
        // The size is 16 * 1024 * 1024 + 17 = 16777233 bytes.
        const qint64 size = 16 * 1024 * 1024 + 17;
        const QString source = writeFile(sender.sandbox.path(QStringLiteral("out/disk.img")), randomBytes(size, 3));
        // The proxy forwards to the receiver's listener; the test later reads whether it cut the
        // connection and how many bytes each connection carried.
        test::CuttingProxy proxy(receiver.port(), 6 * 1024 * 1024);

        qint64 partialAtBreak = -1;
        QStringList senderTexts;
        QObject::connect(receiver.transfer.get(), &StateHolder::changed, receiver.transfer.get(), [&] {
            // The negative start value makes this run only at the first move to connecting,
            // recording how much of the .partial file existed when the link broke.
            if (receiver.state().status == Status::connecting && partialAtBreak < 0) {
                QCOMPARE(receiver.state().errorMessage.value_or(QString()),
                         QStringLiteral("Connection interrupted. Waiting to resume transfer..."));
                partialAtBreak = QFileInfo(into + QStringLiteral("/disk.img.partial")).size();
            }
        });
        QObject::connect(sender.transfer.get(), &StateHolder::changed, sender.transfer.get(), [&] {
            if (sender.state().errorMessage)
                senderTexts.append(*sender.state().errorMessage);
        });
        sender.transfer->initiateSend(receiver.asDevice(proxy.port()), {source});
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::completed, 10000);

        QVERIFY(proxy.hasCut());
        // The sender reports reconnecting while the receiver waits, and each side uses its own
        // text.
        QVERIFY(senderTexts.contains(QStringLiteral("Connection interrupted. Reconnecting to resume transfer...")));
        QVERIFY2(partialAtBreak > 0, "the break left part of the file behind");
        QCOMPARE(digest(into + QStringLiteral("/disk.img")), digest(source));
        // Only what was missing travelled again: the later connection carried the rest of
        // the file plus the session's own small messages and seals.
        QVERIFY(proxy.forwarded().size() >= 2);
        const qint64 later = proxy.forwarded().back();
        // If the partial file held 6000000 bytes, missing is 10777233, and the last connection
        // must carry at least that and under 10777233 + 262144 = 11039377 bytes.
        const qint64 missing = size - partialAtBreak;
        QVERIFY2(later >= missing && later < missing + 256 * 1024,
                 qPrintable(QStringLiteral("resent %1 bytes for %2 missing").arg(later).arg(missing)));
        // A resumed file is still one entry in the history, not two.
        QCOMPARE(receiver.history().size(), 1);
    }

    void trustedAutoAcceptSkipsExistingFiles()
    {
        Core sender(QStringLiteral("Laptop")), receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        // Auto-accepted transfers have no prompt to name a folder, so they need the download path
        // set here.
        receiver.container->downloadPathNotifier().setPath(into);
        // A first transfer, accepted by hand, pairs the two.
        bool prompted = false;
        QObject::connect(receiver.transfer.get(), &StateHolder::changed, receiver.transfer.get(), [&] {
            const auto &s = receiver.state();
            // Only manual prompts set prompted, so later auto-accepted sessions leave it false.
            if (s.status == Status::waitingForAcceptance && !s.isSender && !s.isAutoAccepting) {
                prompted = true;
                receiver.transfer->acceptTransfer(into);
            }
        });
        const QString first = writeFile(sender.sandbox.path(QStringLiteral("out/first.txt")), "1");
        sender.transfer->initiateSend(receiver.asDevice(), {first});
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 20000);
        QVERIFY(prompted);
        // The first accepted transfer made the sender trusted; this turns on auto-accept for it.
        receiver.container->trustedDevicesNotifier().toggleAutoAccept(sender.id(), true);

        prompted = false;
        // x.txt already exists, and the auto-accept keeps it; y.txt and z.txt are new and get
        // written.
        writeFile(into + QStringLiteral("/x.txt"), "mine");
        QStringList files;
        for (const char *name : {"x.txt", "y.txt", "z.txt"})
            files.append(writeFile(sender.sandbox.path(QStringLiteral("out/") + QLatin1String(name)),
                                   QByteArray("theirs ") + name));
        sender.transfer->initiateSend(receiver.asDevice(), files);
        QTRY_COMPARE_WITH_TIMEOUT(sender.state().status, Status::completed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::completed, 10000);
        QVERIFY2(!prompted, "a trusted device with auto-accept is not asked about");
        QCOMPARE(readAll(into + QStringLiteral("/x.txt")), QByteArray("mine"));
        QCOMPARE(readAll(into + QStringLiteral("/y.txt")), QByteArray("theirs y.txt"));
        QCOMPARE(readAll(into + QStringLiteral("/z.txt")), QByteArray("theirs z.txt"));
    }

    void closingTheWindowResetsTheTransfer()
    {
        Core sender(QStringLiteral("Laptop"));
        test::Sandbox sandbox;
        const AppConfig config = sandbox.config();
        AppContainer app(config, sandbox.platform());
        app.deviceIdNotifier().initialize();
        // The app's own notifier is used instead of a Core, because the test needs the shutdown
        // step wired into the container.
        TransferNotifier &transfer = app.transferNotifier(); // the app's own, with its shutdown step
        QTRY_VERIFY_WITH_TIMEOUT(app.connectionNotifier().sessionPort() != 0, 5000);
        DiscoveredDevice device;
        device.id = app.deviceIdNotifier().deviceId();
        device.username = QStringLiteral("Desk");
        device.ip = QStringLiteral("127.0.0.1");
        device.port = app.connectionNotifier().sessionPort();
        const QString file = writeFile(sender.sandbox.path(QStringLiteral("out/x.txt")), "x");
        sender.transfer->initiateSend(device, {file});
        QTRY_COMPARE_WITH_TIMEOUT(transfer.state().status, Status::waitingForAcceptance, 20000);

        bool destroyed = false;
        QObject::connect(&app.lifecycleWatcher(), &LifecycleWatcher::destroyWindowRequested, &app,
                         [&] { destroyed = true; });
        // The window close runs the shutdown steps and then asks for the window to be destroyed;
        // by then the open offer must be reset, with no session left.
        app.lifecycleWatcher().onWindowClose();
        QTRY_VERIFY_WITH_TIMEOUT(destroyed, 5000);
        QCOMPARE(transfer.state().status, Status::idle);
        QVERIFY(!transfer.state().sessionId);
    }

    void aClaimedTrustedIdIsNotAutoAccepted()
    {
        Core receiver(QStringLiteral("Desk"));
        const QString into = receiver.folder(QStringLiteral("incoming"));
        receiver.container->downloadPathNotifier().setPath(into);
        // The receiver trusts this id, but the peer below only claims it in an identity message
        // and never pairs as that device.
        const QString trustedId = QStringLiteral("11111111-2222-4333-8444-555555555555");
        receiver.container->trustedDevicesNotifier().addDevice(
            TrustedDevice{trustedId, QStringLiteral("Phone"), QStringLiteral("ab12"), true, QDateTime::currentDateTime()});

        test::RawPeer impostor(receiver.port());
        // RawPeer talks the session protocol by hand, so the test can send any identity and
        // request it wants.
        QVERIFY(impostor.handshake());
        json identity;
        identity["type"] = "identity";
        identity["device_id"] = trustedId.toStdString();
        identity["device_name"] = "Phone";
        impostor.sendSealed(identity);
        // The connection records the claimed id as the connected device, which would be enough to
        // auto-accept if trust went by that id alone.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.connection().state().connectedDeviceId.value_or(QString()), trustedId,
                                  5000);
        // One offer, session sess-1, for a single 4-byte file addressed to the claimed id.
        json request = transfer::transferRequest({QStringLiteral("sess-1"), std::nullopt, trustedId},
                                                 json::array({transfer::fileInfoJson({"evil.txt", 4, 0})}));
        impostor.sendSealed(request);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.state().status, Status::waitingForAcceptance, 5000);
        QVERIFY(!receiver.state().isAutoAccepting);
        // The wait gives any delayed auto-accept time to happen before the state is checked again.
        QTest::qWait(200);
        QCOMPARE(receiver.state().status, Status::waitingForAcceptance);
        QVERIFY(!receiver.connection().state().isPaired);
        QVERIFY(QDir(into).entryList(QDir::Files).isEmpty());
        // Nothing was answered on the user's behalf.
        for (const json &message : impostor.messages())
            QVERIFY(message.value("type", "") != "transfer_response");
    }
};

// Runs each private slot of TransferFlowTest as a test case through QTest::qExec and returns its
// result, zero when all pass.
int runTransferFlowTest(int argc, char **argv)
{
    TransferFlowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_flow_test.moc"
