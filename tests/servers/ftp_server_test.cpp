// The upload-only FTP server against real clients: Python's ftplib (through a small
// step runner) and curl, in passive and active mode.
#include "core/app_container.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "support/external_tool.h"
#include "support/files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tarnquill;
using namespace tarnquill::test;

namespace {

// The first of `count` consecutive loopback ports that are free right now.
quint16 freePortBlock(int count)
{
    // Asks the system for an unused port, releases it, then tries to bind each of the next count
    // ports in turn. It makes up to 50 rounds and returns 0 if none works. A round whose first
    // port is 65530 with count 10 is skipped, because 65530 + 10 exceeds 65535.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 first = probe.serverPort();
        probe.close();
        if (int(first) + count > 65535)
            continue;
        bool allFree = true;
        for (int i = 0; i < count && allFree; ++i) {
            QTcpServer other;
            allFree = other.listen(QHostAddress::LocalHost, quint16(first + i));
        }
        if (allFree)
            return first;
    }
    return 0;
}

// An FTP server holder over a sandbox's receive folder, on loopback.
struct Ftp
{
    Sandbox sandbox;
    std::unique_ptr<AppContainer> app = sandbox.container();
    // Initialized after app and before server, following declaration order, so the constructor
    // body can hand it to the notifier.
    quint16 firstPort = freePortBlock(FtpServerState::portCount);
    std::unique_ptr<FtpServerNotifier> server;

    // The server is built but not started. Tests call startServer themselves, so they can occupy
    // ports beforehand.
    Ftp()
    {
        server = std::make_unique<FtpServerNotifier>(FtpServerNotifier::Dependencies{
            app->downloadPathNotifier(), firstPort, QHostAddress(QHostAddress::LocalHost)});
    }

    const FtpServerState &state() const { return server->state(); }
    QString folder() const { return app->downloadPathNotifier().path(); }
    QString received(const QString &name) const { return QDir(folder()).filePath(name); }

    // Runs the steps with ftplib and returns one answer per step (after the greeting).
    QJsonArray steps(const QList<QJsonArray> &list) const
    {
        // Sends the steps as one compact JSON argument to ftp_steps.py and parses its standard
        // output as a JSON array. The first answer is the greeting and is dropped, so answers[i]
        // belongs to step i. If the tool fails, a warning is logged, and the array that comes back
        // may be empty or short.
        QJsonArray steps;
        for (const QJsonArray &one : list)
            steps.append(one);
        const ToolResult run = runTool(systemPython(), {QStringLiteral(TARNQUILL_TEST_DIR "/servers/ftp_steps.py"),
                                                        QStringLiteral("127.0.0.1"), QString::number(state().port),
                                                        QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
        if (!run.finished || run.exitCode != 0)
            qWarning() << "ftp_steps failed:" << run.err;
        QJsonArray answers = QJsonDocument::fromJson(run.out).array();
        if (!answers.isEmpty())
            answers.removeFirst();
        return answers;
    }
    QJsonArray loggedIn(QList<QJsonArray> rest) const
    {
        // Prepends a login step with the current credentials, so answer 0 is the login reply and
        // the caller's own steps start at index 1.
        rest.prepend(QJsonArray{QStringLiteral("login"), state().username, state().password});
        return steps(rest);
    }
};

// A hand-driven control connection, for what a polite client library will not do.
struct RawControl
{
    QTcpSocket socket;
    // Accumulates every reply received since the last clear, because one readAll may return part
    // of a line or several lines at once.
    QByteArray seen;

    // Connected and logged in, or a failed check.
    explicit RawControl(const Ftp &ftp)
    {
        socket.connectToHost(QHostAddress::LocalHost, quint16(ftp.state().port));
        if (!socket.waitForConnected(5000) || !await("220"))
            return;
        socket.write("USER " + ftp.state().username.toUtf8() + "\r\nPASS " + ftp.state().password.toUtf8() + "\r\n");
        loggedIn = await("230");
    }

    // Waits for a reply line starting with `code`.
    bool await(const QByteArray &code)
    {
        // Matches the code at the very start of the buffer or right after a CRLF, so digits inside
        // a reply's text do not count. Replies stay in seen until a caller clears it, so an older
        // matching line also satisfies a later wait.
        return QTest::qWaitFor([&] { return (seen += socket.readAll()).contains("\r\n" + code) || seen.startsWith(code); },
                               5000);
    }

    // Asks for a passive data port; 0 on failure.
    quint16 passivePort()
    {
        // Clears seen first, so the 229 reply found is the one for this EPSV. The port is the
        // number between "(|||" and the next '|'; for example, "229 Entering Extended Passive Mode
        // (|||50123|)" gives 50123.
        seen.clear();
        socket.write("EPSV\r\n");
        if (!await("229"))
            return 0;
        return quint16(seen.mid(seen.indexOf("(|||") + 4).split('|').first().toUInt());
    }

    // True only when the greeting and the 230 reply both arrived; tests check it before using the
    // socket.
    bool loggedIn = false;
};

// Builds one step as a JSON array of strings. The first element names the action for the step
// runner, and the rest are its arguments.
QJsonArray step(std::initializer_list<QString> parts)
{
    QJsonArray array;
    for (const QString &part : parts)
        array.append(part);
    return array;
}

} // namespace

class FtpServerTest : public QObject
{
    Q_OBJECT
private slots:
    // Before any start, the username is already set, along with a four-digit numeric password in
    // 1000..9999.
    void initialState()
    {
        Ftp ftp;
        QVERIFY(!ftp.state().isRunning);
        QCOMPARE(ftp.state().username, QStringLiteral("android"));
        const int password = ftp.state().password.toInt();
        QVERIFY(password >= 1000 && password <= 9999);
        QCOMPARE(ftp.state().password.size(), 4);
    }

    void uploadsLandAndEverythingElseIsRefused()
    {
        Ftp ftp;
        ftp.server->startServer();
        QVERIFY(ftp.state().isRunning);
        QCOMPARE(ftp.state().port, int(ftp.firstPort));
        QCOMPARE(*ftp.state().rootPath, ftp.folder());
        const QString source = ftp.sandbox.path(QStringLiteral("up.bin"));
        QByteArray content(300 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 31 + 7);
        writeFile(source, content);
        const QString elsewhere = ftp.sandbox.makeFolder(QStringLiteral("elsewhere"));
        // A symlink named out inside the served folder points at a folder outside it. Later steps
        // check that neither CWD nor STOR follows it.
        QVERIFY(QFile::link(elsewhere, ftp.received(QStringLiteral("out"))));

        // All steps run in one logged-in session, and answers[i] pairs with expected[i], with
        // index 0 the login.
        const QJsonArray answers = ftp.loggedIn({
            step({"cmd", "PWD"}),
            step({"cmd", "CWD .."}),
            step({"cmd", "PWD"}),
            step({"stor", "up.bin", source}),
            step({"lines", "LIST"}),
            step({"nlst"}),
            step({"mlsd"}),
            step({"retr", "up.bin"}),
            step({"cmd", "SIZE up.bin"}),
            step({"cmd", "DELE up.bin"}),
            step({"cmd", "MDTM up.bin"}),
            step({"cmd", "RNFR up.bin"}),
            step({"cmd", "MKD sub"}),
            step({"cmd", "RMD sub"}),
            step({"cmd", "CWD sub"}),
            step({"stor", "inner.bin", source}),
            step({"cmd", "CWD ../../../.."}),
            step({"cmd", "PWD"}),
            step({"stor", "../../climb.bin", source}),
            step({"stor", "..\\..\\back.bin", source}),
            step({"cmd", "CWD /etc"}),
            step({"cmd", "CWD out"}),
            step({"stor", "out/escape.bin", source}),
            step({"cmd", "SYST"}),
            step({"cmd", "TYPE I"}),
            step({"cmd", "MODE S"}),
            step({"cmd", "STRU F"}),
            step({"cmd", "NOOP"}),
            step({"cmd", "OPTS UTF8 ON"}),
        });
        // Empty strings mark steps whose outcome is checked separately below, through the data
        // returned or the error text.
        const QStringList expected{
            QStringLiteral("230 Login successful."),
            QStringLiteral("257 \"/\" is the current directory"),
            QStringLiteral("250 Directory successfully changed to \"/\""),
            QStringLiteral("257 \"/\" is the current directory"),
            QStringLiteral("226 Transfer complete"),
            QString(), // LIST
            QString(), // NLST
            QString(), // MLSD
            QString(), // RETR
            QString(), // SIZE
            QString(), // DELE
            QString(), // MDTM
            QString(), // RNFR
            QStringLiteral("257 \"/sub\" created"),
            QString(), // RMD
            QStringLiteral("250 Directory successfully changed to \"/sub\""),
            QStringLiteral("226 Transfer complete"),
            QStringLiteral("250 Directory successfully changed to \"/\""),
            QStringLiteral("257 \"/\" is the current directory"),
            QStringLiteral("226 Transfer complete"),
            QStringLiteral("226 Transfer complete"),
            QString(), // CWD /etc
            QString(), // CWD out
            QString(), // STOR through the link
            QStringLiteral("215 UNIX Type: L8"),
            QStringLiteral("200 Type set to I."),
            QStringLiteral("200 Mode set to S."),
            QStringLiteral("200 Structure set to F."),
            QStringLiteral("200 NOOP ok."),
            QStringLiteral("200 UTF8 mode enabled."),
        };
        QCOMPARE(answers.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            if (!expected[i].isEmpty())
                QCOMPARE(answers[i].toString(), expected[i]);
        }
        const auto error = [&](int i) { return answers[i].toObject().value(QStringLiteral("error")).toString(); };
        // LIST, NLST and MLSD succeed but show nothing, not even the file just uploaded.
        QCOMPARE(answers[5].toObject().value(QStringLiteral("lines")).toArray().size(), 0);
        QCOMPARE(answers[5].toObject().value(QStringLiteral("reply")).toString(), QStringLiteral("226 Transfer complete"));
        QCOMPARE(answers[6].toObject().value(QStringLiteral("names")).toArray().size(), 0);
        QCOMPARE(answers[7].toObject().value(QStringLiteral("entries")).toArray().size(), 0);
        // RETR, SIZE, DELE, MDTM, RNFR and RMD all get 550 replies, which leaves the uploaded file
        // and the created folder in place.
        QCOMPARE(error(8), QStringLiteral("550 File not found up.bin"));
        QCOMPARE(error(9), QStringLiteral("550 Failed to get file size"));
        QCOMPARE(error(10), QStringLiteral("550 Failed to delete file Deleting remote files is not supported in this version."));
        QCOMPARE(error(11), QStringLiteral("550 File not found"));
        QCOMPARE(error(12), QStringLiteral("550 File not found"));
        QCOMPARE(error(14), QStringLiteral("550 Failed to delete directory Deleting remote folders is not supported in this version."));
        // CWD /etc and CWD into the link both fail, and a STOR whose path runs through the link
        // gets a 553 reply.
        QCOMPARE(error(21), QStringLiteral("550 Failed to change directory."));
        QCOMPARE(error(22), QStringLiteral("550 Failed to change directory."));
        QVERIFY(error(23).startsWith(QStringLiteral("553 ")));

        QVERIFY(readAll(ftp.received(QStringLiteral("up.bin"))) == content); // DELE left it alone
        QVERIFY(QFileInfo(ftp.received(QStringLiteral("sub"))).isDir());       // and RMD this
        QVERIFY(readAll(ftp.received(QStringLiteral("sub/inner.bin"))) == content);
        // Climbing stops at the served folder's top.
        QVERIFY(readAll(ftp.received(QStringLiteral("climb.bin"))) == content);
        // Backslash-separated climbing also stops at the top of the served folder, where back.bin
        // lands.
        QVERIFY(readAll(ftp.received(QStringLiteral("back.bin"))) == content);
        // The link's target stays empty, and no climb.bin appears at the sandbox's own top level.
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(!QFile::exists(ftp.sandbox.path(QStringLiteral("climb.bin"))));
    }

    // Before login, PWD and CWD get 530, and PASS without a preceding USER gets 503. FEAT is still
    // answered and lists EPSV.
    void commandsBeforeLoginAreRefused()
    {
        Ftp ftp;
        ftp.server->startServer();
        const QJsonArray answers = ftp.steps({step({"cmd", "PWD"}), step({"cmd", "CWD /"}), step({"cmd", "PASS 1234"}),
                                              step({"cmd", "FEAT"})});
        QCOMPARE(answers[0].toObject().value(QStringLiteral("error")).toString(),
                 QStringLiteral("530 Please login with USER and PASS."));
        QCOMPARE(answers[1].toObject().value(QStringLiteral("error")).toString(),
                 QStringLiteral("530 Please login with USER and PASS."));
        QCOMPARE(answers[2].toObject().value(QStringLiteral("error")).toString(), QStringLiteral("503 Login with USER first."));
        QVERIFY(answers[3].toString().contains(QStringLiteral("EPSV")));
    }

    void curlUploadsInPassiveAndActiveMode()
    {
        Ftp ftp;
        ftp.server->startServer();
        const QString source = ftp.sandbox.path(QStringLiteral("photo.jpg"));
        writeFile(source, QByteArray(70000, 'p') + "end");
        const QString base = QStringLiteral("ftp://127.0.0.1:%1/").arg(ftp.state().port);
        const QString login = ftp.state().username + QLatin1Char(':') + ftp.state().password;
        const ToolResult passive = runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--user"), login,
                                                                    QStringLiteral("-T"), source, base});
        QVERIFY2(passive.exitCode == 0, passive.err.constData());
        QCOMPARE(readAll(ftp.received(QStringLiteral("photo.jpg"))), QByteArray(70000, 'p') + "end");

        QDir(ftp.folder()).mkdir(QStringLiteral("album"));
        const ToolResult active = runTool(QStringLiteral("curl"),
                                          {QStringLiteral("-sS"), QStringLiteral("--user"), login, QStringLiteral("--ftp-port"),
                                           QStringLiteral("127.0.0.1"), QStringLiteral("-T"), source,
                                           base + QStringLiteral("album/copy.jpg")});
        QVERIFY2(active.exitCode == 0, active.err.constData());
        QCOMPARE(readAll(ftp.received(QStringLiteral("album/copy.jpg"))), QByteArray(70000, 'p') + "end");

        // Downloads are refused whatever the client asks.
        const ToolResult download = runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--user"), login,
                                                                     base + QStringLiteral("photo.jpg")});
        // The download fails: curl exits nonzero and writes nothing to standard output.
        QVERIFY(download.exitCode != 0);
        QVERIFY(download.out.isEmpty());
    }

    void dataGoesOnlyToTheClientItself()
    {
        Ftp ftp;
        ftp.server->startServer();
        RawControl control(ftp);
        QVERIFY(control.loggedIn);
        // Active mode towards another address is refused (no bouncing through us).
        control.socket.write("PORT 127,0,0,2,200,10\r\nEPRT |1|127.0.0.2|51210|\r\n");
        // Both commands must draw the same 500 line. Counting two occurrences in seen confirms
        // that each one was refused.
        QVERIFY(QTest::qWaitFor(
            [&] { return (control.seen += control.socket.readAll()).count("500 Illegal PORT command.") == 2; }, 5000));
        // A passive data connection from another address is dropped; the client's own works.
        const quint16 dataPort = control.passivePort();
        QVERIFY(dataPort != 0);
        QTcpSocket stranger;
        stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        stranger.connectToHost(QHostAddress::LocalHost, dataPort);
        QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QAbstractSocket::UnconnectedState, 5000);
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(data.waitForConnected(5000));
        // In passive mode the data connection is already open when STOR is sent. 150 arrives when
        // the transfer starts, and 226 after the data side closes.
        control.socket.write("STOR mine.txt\r\n");
        QVERIFY(control.await("150"));
        data.write("only mine");
        data.disconnectFromHost();
        QVERIFY(control.await("226"));
        QCOMPARE(readAll(ftp.received(QStringLiteral("mine.txt"))), QByteArray("only mine"));
    }

    // The existing keep.txt must survive a STOR that is cut off midway. After 100000 bytes both
    // sockets abort, the old content stays, and no other file, hidden ones included, is left in
    // the folder.
    void anUnfinishedUploadReplacesNothing()
    {
        Ftp ftp;
        ftp.server->startServer();
        writeFile(ftp.received(QStringLiteral("keep.txt")), "the old content");
        RawControl control(ftp);
        QVERIFY(control.loggedIn);
        const quint16 dataPort = control.passivePort();
        QVERIFY(dataPort != 0);
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(data.waitForConnected(5000));
        control.socket.write("STOR keep.txt\r\n");
        QVERIFY(control.await("150"));
        data.write(QByteArray(100000, 'x'));
        QVERIFY(data.waitForBytesWritten(5000));
        // The client dies: both connections go at once.
        control.socket.abort();
        data.abort();
        // Waits 200 ms so the server can handle both dropped connections before the folder is
        // inspected.
        QTest::qWait(200);
        QCOMPARE(readAll(ftp.received(QStringLiteral("keep.txt"))), QByteArray("the old content"));
        QCOMPARE(QDir(ftp.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.txt")});
    }

    // Picks a wrong password that cannot match the real one: 1001 when the real one is 1000,
    // otherwise 1000.
    void wrongPasswordsAreSlowAndLimited()
    {
        Ftp ftp;
        ftp.server->startServer();
        const QString user = ftp.state().username;
        const QString wrong = ftp.state().password == QLatin1String("1000") ? QStringLiteral("1001") : QStringLiteral("1000");
        const QJsonArray answers = ftp.steps({step({"login_timed", user, wrong}), step({"login_timed", user, wrong}),
                                              step({"login_timed", user, ftp.state().password}), step({"alive"})});
        QCOMPARE(answers.size(), 4);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(answers[i].toObject().value(QStringLiteral("reply")).toString(), QStringLiteral("530 Login incorrect."));
            // Each refusal must take at least 0.9 s, as timed by the step runner around the login.
            QVERIFY(answers[i].toObject().value(QStringLiteral("seconds")).toDouble() >= 0.9);
        }
        // Two failures still leave the door open for the right password.
        QCOMPARE(answers[2].toObject().value(QStringLiteral("reply")).toString(), QStringLiteral("230 Login successful."));

        // In a separate session, the third wrong attempt still gets 530. After it the connection
        // is closed, so the alive step reports an error.
        const QJsonArray locked = ftp.steps({step({"login_timed", user, wrong}), step({"login_timed", user, wrong}),
                                             step({"login_timed", user, wrong}), step({"alive"})});
        QCOMPARE(locked[2].toObject().value(QStringLiteral("reply")).toString(), QStringLiteral("530 Login incorrect."));
        // After the third failure the server has hung up.
        QVERIFY(locked[3].toObject().contains(QStringLiteral("error")));
    }

    void portsCredentialsAndRestarts()
    {
        Ftp ftp;
        QTcpServer squatter;
        // Holding the first port makes the server move on to firstPort + 1, the next port in its
        // block.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, ftp.firstPort));
        ftp.server->startServer();
        QVERIFY(ftp.state().isRunning);
        QCOMPARE(ftp.state().port, ftp.firstPort + 1);
        ftp.server->startServer(); // a second start changes nothing
        QCOMPARE(ftp.state().port, ftp.firstPort + 1);

        const QString oldPassword = ftp.state().password;
        // Updating credentials on a running server keeps it running and applies at once: the old
        // android login fails, and bob's succeeds.
        ftp.server->updateCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
        QVERIFY(ftp.state().isRunning);
        QCOMPARE(ftp.state().username, QStringLiteral("bob"));
        const QJsonArray oldLogin = ftp.steps({step({"login_timed", "android", oldPassword})});
        QCOMPARE(oldLogin[0].toObject().value(QStringLiteral("reply")).toString(), QStringLiteral("530 Login incorrect."));
        const QJsonArray newLogin = ftp.steps({step({"login", "bob", "s3cret"})});
        QCOMPARE(newLogin[0].toString(), QStringLiteral("230 Login successful."));

        ftp.server->stopServer();
        QVERIFY(!ftp.state().isRunning);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(ftp.firstPort + 1));
        // After stopServer nothing accepts connections on the port the server used.
        QVERIFY(!probe.waitForConnected(2000));
        // Changing credentials of a stopped server only stores them.
        ftp.server->updateCredentials(QStringLiteral("carol"), QStringLiteral("9876"));
        QVERIFY(!ftp.state().isRunning);
        QCOMPARE(ftp.state().password, QStringLiteral("9876"));
    }

    // Every port of the block is held, so startServer fails with a message naming the range
    // firstPort through firstPort + 9.
    void allPortsTaken()
    {
        Ftp ftp;
        std::vector<std::unique_ptr<QTcpServer>> squatters;
        for (int i = 0; i < FtpServerState::portCount; ++i) {
            squatters.push_back(std::make_unique<QTcpServer>());
            QVERIFY(squatters.back()->listen(QHostAddress::LocalHost, quint16(ftp.firstPort + i)));
        }
        ftp.server->startServer();
        QVERIFY(!ftp.state().isRunning);
        QVERIFY2(ftp.state().errorMessage->startsWith(QStringLiteral("Could not bind to any port in range %1-%2: ")
                                                          .arg(ftp.firstPort)
                                                          .arg(ftp.firstPort + 9)),
                 qPrintable(*ftp.state().errorMessage));
        // Releasing the ports and starting again succeeds and clears the earlier error.
        squatters.clear();
        ftp.server->startServer();
        QVERIFY(ftp.state().isRunning);
        QVERIFY(!ftp.state().errorMessage);
    }
};

// Runs every slot of this class with the given command-line arguments and returns QTest's result,
// which is nonzero when a check failed.
int runFtpServerTest(int argc, char **argv)
{
    FtpServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ftp_server_test.moc"
