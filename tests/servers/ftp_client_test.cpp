// The FTP client (libcurl on its worker thread) against two servers: our own and
// Debian's pyftpdlib, started here on loopback as an independent implementation.
#include "core/app_container.h"
#include "features/history/providers/history_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/providers/ftp_client_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "support/await_task.h"
#include "support/external_tool.h"
#include "support/files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tarnquill;
using namespace tarnquill::test;

namespace {

// A server to upload to: ours (the FTP server holder over a sandbox folder) or
// pyftpdlib in its own process, optionally reading uploads at `readLimit` bytes a second.
struct Server
{
    // Chooses which server the constructor starts. When false, process owns a pyftpdlib instance
    // and holder stays empty.
    bool ours = true;
    Sandbox sandbox;
    // Declared after sandbox so the container is built from an already constructed sandbox,
    // because members are initialized in declaration order.
    std::unique_ptr<AppContainer> app = sandbox.container();
    std::unique_ptr<FtpServerNotifier> holder;
    std::unique_ptr<QProcess> process;
    QString root;
    int port = 0;
    QString user;
    QString pass;

    // For our server, port and credentials are read from the holder's state after startServer, and
    // the root is the app's download folder. For the external server, a fresh served folder and
    // fixed credentials are used. Its password contains a space, so logins also cover a credential
    // with a blank in it.
    explicit Server(bool useOurs, int readLimit = 0) : ours(useOurs)
    {
        if (ours) {
            holder = std::make_unique<FtpServerNotifier>(FtpServerNotifier::Dependencies{
                app->downloadPathNotifier(), freePort(), QHostAddress(QHostAddress::LocalHost)});
            holder->startServer();
            root = app->downloadPathNotifier().path();
            port = holder->state().port;
            user = holder->state().username;
            pass = holder->state().password;
            return;
        }
        root = sandbox.makeFolder(QStringLiteral("served"));
        port = freePort();
        user = QStringLiteral("tester");
        pass = QStringLiteral("pa ss");
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // A readLimit above zero swaps in the throttled server script and passes the
        // bytes-per-second limit as its last argument. Otherwise pyftpdlib runs as a module with
        // -w for write access, -d for the root and -u/-P for the credentials.
        if (readLimit > 0)
            process->start(systemPython(), {QStringLiteral(TARNQUILL_TEST_DIR "/servers/throttled_ftpd.py"), root,
                                            QString::number(port), user, pass, QString::number(readLimit)});
        else
            process->start(systemPython(), {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                                            QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                                            QStringLiteral("-w"), QStringLiteral("-d"), root, QStringLiteral("-u"),
                                            user, QStringLiteral("-P"), pass});
        // Ready once it accepts connections.
        const bool up = QTest::qWaitFor(
            [this] {
                // Each attempt opens a fresh socket and waits at most 200 ms, so qWaitFor keeps
                // retrying until the process listens or 15 seconds pass.
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(port));
                return probe.waitForConnected(200);
            },
            15000);
        // A server that never comes up only logs a warning. The following connect then fails, and
        // the test reports the failure there.
        if (!up)
            qWarning() << "pyftpdlib did not start";
    }
    // Kills the external server and waits up to 5 s for it to end before the members, the sandbox
    // among them, are destroyed.
    ~Server()
    {
        if (process) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    QString at(const QString &relative) const { return QDir(root).filePath(relative); }
};

// The client side as the app has it.
struct Client
{
    Sandbox sandbox;
    std::unique_ptr<AppContainer> app = sandbox.container();
    // Bound to the container's notifier, so it is valid only while app lives; resetting the Client
    // ends it too.
    FtpClientNotifier &ftp = app->ftpClientNotifier();
    const FtpClientState &state() const { return ftp.state(); }
    QList<HistoryItem> history()
    {
        app->historyNotifier().flush(); // entries are written in batches
        return app->historyNotifier().state();
    }
};

} // namespace

class FtpClientTest : public QObject
{
    Q_OBJECT
private slots:
    // No server is started on the port from freePort, so the connect is refused. The low-level
    // error is turned into the guidance text, and loading is off again afterwards.
    void refusedConnection()
    {
        Client client;
        awaitTask(client.ftp.connect(QStringLiteral("127.0.0.1"), freePort(), QStringLiteral("u"), QStringLiteral("p")));
        QVERIFY(!client.state().isConnected);
        QVERIFY(!client.state().isLoading);
        QCOMPARE(*client.state().errorMessage,
                 QStringLiteral("Connection failed: Exception: Connection Refused.\n1. Verify the other device has 'FTP "
                                "Mode' active.\n2. Check Windows Firewall if the server is a PC."));
        // Without a connection nothing else gets through.
        awaitTask(client.ftp.refresh());
        // A failed connect leaves no session, so refresh reports Not connected.
        QCOMPARE(*client.state().errorMessage, QStringLiteral("Failed to list files: Not connected"));
    }

    void wrongPassword()
    {
        // Only the prefix and either the 530 code or the word denied are checked, because the rest
        // of the text depends on what the server replies.
        Server server(false);
        Client client;
        awaitTask(client.ftp.connect(QStringLiteral("127.0.0.1"), server.port, server.user, QStringLiteral("wrong")));
        QVERIFY(!client.state().isConnected);
        QVERIFY2(client.state().errorMessage->startsWith(QStringLiteral("Connection failed: Exception: ")),
                 qPrintable(*client.state().errorMessage));
        QVERIFY(client.state().errorMessage->contains(QStringLiteral("530")) ||
                client.state().errorMessage->contains(QStringLiteral("denied")));
    }

    void browseAndUpload_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("pyftpdlib") << false;
        QTest::newRow("ours") << true;
    }

    // Runs once against each server. Our server lists nothing, while pyftpdlib shows what the test
    // placed in its root.
    void browseAndUpload()
    {
        QFETCH(bool, ours);
        Server server(ours);
        QDir(server.root).mkpath(QStringLiteral("docs/deep"));
        writeFile(server.at(QStringLiteral("existing.txt")), "already here");
        Client client;
        awaitTask(client.ftp.connect(QStringLiteral("127.0.0.1"), server.port, server.user, server.pass));
        QVERIFY2(client.state().isConnected, qPrintable(client.state().errorMessage.value_or(QString())));
        QCOMPARE(client.state().currentPath, QStringLiteral("/"));
        QCOMPARE(*client.state().remoteDeviceName, QStringLiteral("127.0.0.1"));
        QVERIFY(!client.state().isLoading);
        if (ours) {
            QVERIFY(client.state().files.empty()); // our server never shows its files
        } else {
            // Listing order is not fixed, so entries are sorted by name first. The folder's size
            // is copied from the entry itself, so only its name and folder flag are compared. The
            // file must report 12 bytes, the length of "already here".
            std::vector<RemoteEntry> files = client.state().files;
            std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
            QCOMPARE(files.size(), std::size_t(2));
            QVERIFY((files[0] == RemoteEntry{QStringLiteral("docs"), true, files[0].size}));
            QVERIFY((files[1] == RemoteEntry{QStringLiteral("existing.txt"), false, 12}));
        }

        awaitTask(client.ftp.changeDirectory(QStringLiteral("docs")));
        QCOMPARE(client.state().currentPath, QStringLiteral("/docs"));
        awaitTask(client.ftp.changeDirectory(QStringLiteral("deep")));
        QCOMPARE(client.state().currentPath, QStringLiteral("/docs/deep"));
        // Entering a missing folder sets an error but leaves currentPath unchanged.
        awaitTask(client.ftp.changeDirectory(QStringLiteral("nowhere")));
        QVERIFY(client.state().errorMessage->startsWith(QStringLiteral("Failed to enter directory: ")));
        QCOMPARE(client.state().currentPath, QStringLiteral("/docs/deep"));
        awaitTask(client.ftp.navigateUp());
        QCOMPARE(client.state().currentPath, QStringLiteral("/docs"));
        QVERIFY(!client.state().errorMessage); // the next update cleared it

        // Two files, a folder and a missing path: two go, two are skipped.
        const QString a = client.sandbox.path(QStringLiteral("a.txt"));
        // A non-ASCII name with a space checks that such a name arrives intact on the server.
        const QString b = client.sandbox.path(QString::fromUtf8("사진 b.bin"));
        writeFile(a, "alpha");
        // The file is 3 MiB plus 17 bytes, 3145745 in all. It is filled with i % 251, a period
        // that does not line up with power-of-two block sizes, so a misplaced chunk would change
        // the comparison.
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i % 251);
        writeFile(b, big);
        double highest = 0;
        QList<int> indexes;
        // Records the highest progress seen and each distinct currentFileIndex while transferring.
        // The two real files sit at positions 0 and 3, and the expected indexes are 1 and 4. So
        // the index is 1-based and counts the whole list, skipped entries included.
        QObject::connect(&client.ftp, &StateHolder::changed, [&] {
            highest = std::max(highest, client.state().transferProgress);
            if (client.state().isTransferring && (indexes.isEmpty() || indexes.last() != client.state().currentFileIndex))
                indexes.append(client.state().currentFileIndex);
        });
        // The folder and the missing path are counted as skipped, not as failures, so no error
        // message is set.
        const BatchTransferResult result = awaitTask(client.ftp.batchUpload(
            {a, client.sandbox.makeFolder(QStringLiteral("a folder")), client.sandbox.path(QStringLiteral("gone.txt")), b}));
        QCOMPARE(result.uploaded, 2);
        QCOMPARE(result.skipped, 2);
        QVERIFY(!client.state().errorMessage);
        QVERIFY(!client.state().isTransferring);
        // After the batch, progress is back at 0, while highest shows it reached exactly 1.0 along
        // the way.
        QCOMPARE(client.state().transferProgress, 0.0);
        QCOMPARE(highest, 1.0);
        QCOMPARE(indexes, (QList<int>{1, 4}));
        QCOMPARE(readAll(server.at(QStringLiteral("docs/a.txt"))), QByteArray("alpha"));
        QVERIFY(readAll(server.at(QString::fromUtf8("docs/사진 b.bin"))) == big);

        // Only the two uploaded files produce history entries; skipped paths leave none.
        const QList<HistoryItem> history = client.history();
        QCOMPARE(history.size(), 2);
        for (const HistoryItem &item : history) {
            QCOMPARE(*item.routeLabel, QStringLiteral("FTP"));
            QCOMPARE(item.direction, TransferDirection::sent);
            QCOMPARE(item.status, TransferStatus::completed);
            QCOMPARE(item.deviceName, QStringLiteral("127.0.0.1"));
        }

        awaitTask(client.ftp.navigateUp());
        QCOMPARE(client.state().currentPath, QStringLiteral("/"));
        awaitTask(client.ftp.navigateUp()); // already at the top: nothing happens
        QCOMPARE(client.state().currentPath, QStringLiteral("/"));
        QVERIFY(!client.state().errorMessage);

        awaitTask(client.ftp.disconnect());
        // Disconnecting returns the whole state to a default-constructed FtpClientState, so path,
        // listing and device name are all cleared.
        QVERIFY(client.state() == FtpClientState{});
    }

    // A failed file is counted neither as uploaded nor as skipped: skipped stays 0, and the error
    // message carries the failure count and the file's name.
    void aFailedFileDoesNotStopTheBatch()
    {
        Server server(false);
        QDir(server.root).mkdir(QStringLiteral("clash")); // a folder where the second file would go
        Client client;
        awaitTask(client.ftp.connect(QStringLiteral("127.0.0.1"), server.port, server.user, server.pass));
        QVERIFY(client.state().isConnected);
        const QString first = client.sandbox.path(QStringLiteral("first.txt"));
        const QString clash = client.sandbox.path(QStringLiteral("clash"));
        const QString third = client.sandbox.path(QStringLiteral("third.txt"));
        writeFile(first, "1");
        writeFile(clash, "2");
        writeFile(third, "3");
        const BatchTransferResult result = awaitTask(client.ftp.batchUpload({first, clash, third}));
        QCOMPARE(result.uploaded, 2);
        QCOMPARE(result.skipped, 0);
        QVERIFY2(client.state().errorMessage->startsWith(QStringLiteral("Upload failed for 1 file(s): clash: ")),
                 qPrintable(*client.state().errorMessage));
        // The failed file leaves no history entry; only the two that landed do.
        QCOMPARE(client.history().size(), 2);
        QCOMPARE(readAll(server.at(QStringLiteral("third.txt"))), QByteArray("3"));
        // The next update clears the error.
        client.ftp.toggleSelection(QStringLiteral("/x"));
        QVERIFY(!client.state().errorMessage);
        QCOMPARE(client.state().selectedPaths, QSet<QString>{QStringLiteral("/x")});
        // Toggling the same path a second time removes it, leaving the selection empty.
        client.ftp.toggleSelection(QStringLiteral("/x"));
        QVERIFY(client.state().selectedPaths.isEmpty());
    }

    // The user disconnects, or the app closes, while a file is on its way: the batch ends
    // at once with the file failed, nothing is reported as uploaded, and curl finishes
    // with the request on its own thread without touching what the app has freed.
    void abandonedUpload_data()
    {
        QTest::addColumn<bool>("closeApp");
        QTest::newRow("disconnect") << false;
        QTest::newRow("app closes") << true;
    }

    // The throttled server reads 64 KiB a second, so the 8 MiB file would take about 128 s. The
    // upload is therefore still running when the disconnect or teardown happens.
    void abandonedUpload()
    {
        QFETCH(bool, closeApp);
        Server server(false, 64 * 1024);
        auto client = std::make_unique<Client>();
        awaitTask(client->ftp.connect(QStringLiteral("127.0.0.1"), server.port, server.user, server.pass));
        QVERIFY(client->state().isConnected);
        const QString path = client->sandbox.path(QStringLiteral("slow.bin"));
        writeFile(path, QByteArray(8 * 1024 * 1024, 'x'));
        // The batch task is kept without awaiting it, so the test can wait for the first progress
        // and then interrupt the transfer.
        QCoro::Task<BatchTransferResult> batch = client->ftp.batchUpload({path});
        QVERIFY(QTest::qWaitFor([&] { return client->state().transferProgress > 0; }, 15000));
        if (closeApp) {
            // Destroying the Client frees the container and its notifier while the batch task is
            // still pending. The task is still awaited afterwards.
            client.reset();
        } else {
            awaitTask(client->ftp.disconnect());
            QVERIFY(!client->state().isConnected);
        }
        // In both cases the batch completes, with nothing counted as uploaded.
        const BatchTransferResult result = awaitTask(std::move(batch));
        QCOMPARE(result.uploaded, 0);
        // The state can only be read when the client still exists.
        if (!closeApp) {
            QCOMPARE(*client->state().errorMessage,
                     QStringLiteral("Upload failed for 1 file(s): slow.bin: Not connected"));
            QVERIFY(!client->state().isTransferring);
            QVERIFY(client->history().isEmpty());
        }
        // The server sees the data connection go before the whole file came.
        QTest::qWait(500);
        QVERIFY(QFileInfo(server.at(QStringLiteral("slow.bin"))).size() < 8 * 1024 * 1024);
    }

    // An empty list returns zero counts even though no connection was made, and the state is not
    // left transferring.
    void emptyBatch()
    {
        Client client;
        const BatchTransferResult result = awaitTask(client.ftp.batchUpload({}));
        QCOMPARE(result.uploaded + result.skipped, 0);
        QVERIFY(!client.state().isTransferring);
    }

    // The rows cover an empty listing and a typical one whose cdir and pdir entries must be
    // dropped, with names that keep semicolons and inner spaces. The third row has mixed-case
    // facts, bare LF line endings and a line with no space after the facts, which yields no entry.
    void mlsdListings_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("folders");
        QTest::newRow("empty") << QByteArray() << QStringList{} << QList<bool>{};
        QTest::newRow("typical")
            << QByteArray("type=cdir;perm=el; .\r\ntype=pdir; ..\r\ntype=dir;modify=20240101000000; My Folder\r\n"
                          "type=file;size=42;modify=20240101000000; a;b.txt\r\n")
            << QStringList{QStringLiteral("My Folder"), QStringLiteral("a;b.txt")} << QList<bool>{true, false};
        QTest::newRow("upper-case facts, no CR") << QByteArray("Type=File;Size=7; x\nnonsense-without-space\n")
                                                 << QStringList{QStringLiteral("x")} << QList<bool>{false};
    }

    void mlsdListings()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, folders);
        const auto entries = FtpClientService::parseMlsd(listing);
        QCOMPARE(int(entries.size()), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(entries[std::size_t(i)].name, names[i]);
            QCOMPARE(entries[std::size_t(i)].isFolder, folders[i]);
        }
        // Only the typical row has two entries, and its second one advertises size=42.
        if (names.size() == 2)
            QCOMPARE(entries[1].size, qint64(42));
    }

    // Refusals, whether given by name or by the numeric code in the second row, map to one refusal
    // text. Timeouts and unreachable hosts share the timeout text, and any other error passes
    // through unchanged.
    void errorMapping_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("Connection Refused.\n1. Verify the other device has 'FTP Mode' active.\n2. "
                                               "Check Windows Firewall if the server is a PC.");
        const QString timeout =
            QStringLiteral("Connection Timeout.\nVerify both devices are on the same Wi-Fi segment or hotspot.");
        QTest::newRow("refused") << "Failed to connect (ECONNREFUSED)" << refused;
        QTest::newRow("windows refused") << "socket error 10061" << refused;
        QTest::newRow("timed out") << "Connection timed out (ETIMEDOUT)" << timeout;
        QTest::newRow("unreachable") << "No route (EHOSTUNREACH)" << timeout;
        QTest::newRow("other") << "Access denied: 530" << "Access denied: 530";
    }

    void errorMapping()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        QCOMPARE(FtpClientService::mapConnectionError(error), message);
    }
};

// Runs every slot of this class with the given command-line arguments and returns QTest's result,
// which is nonzero when a check failed.
int runFtpClientTest(int argc, char **argv)
{
    FtpClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ftp_client_test.moc"
