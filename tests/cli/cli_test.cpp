#include "core/preferences_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;

namespace {

// Result of one child process; the defaults (exit code -1, empty output) are what run returns
// after a timeout.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts program with args and env and blocks for up to 30 s; on timeout it kills the child and
// returns an empty Run. A crash gives exit code -1 but keeps whatever output was captured. Output
// is read only after the child exits, so all of it has been buffered.
Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

Run cli(const QStringList &args)
{
    // The executable's path comes from the TARNQUILL_CLI_PATH macro, and the child inherits this
    // process's environment.
    return run(QStringLiteral(TARNQUILL_CLI_PATH), args);
}

QString idFrom(const Run &r)
{
    // MultilineOption lets ^ and $ match at every line. In "id: 7f3a\nname: Bench\n" the capture
    // is "7f3a", and output without such a line yields an empty string.
    const auto match =
        QRegularExpression(QStringLiteral("^id: (\\S+)$"), QRegularExpression::MultilineOption).match(r.out);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void versionIsTheBuildsVersionText()
    {
        const Run r = cli({QStringLiteral("--version")});
        QCOMPARE(r.exitCode, 0);
        // The whole output must be exactly one line such as "Tarnquill 1.4.0+312\n"; any extra
        // text before or after fails the match.
        QVERIFY2(QRegularExpression(QStringLiteral("^Tarnquill \\d+\\.\\d+\\.\\d+\\+\\d+\\n$")).match(r.out).hasMatch(),
                 qPrintable(r.out));
    }

    void idIsCreatedOnceAndNamesTheDevice()
    {
        QTemporaryDir dir;
        const QString profile = dir.filePath(QStringLiteral("p"));
        // A name with non-ASCII characters is stored first, to check that it survives as UTF-8
        // through the profile and the printed output.
        PreferencesStore(profile).setString(QLatin1String(prefkeys::customDeviceName), QStringLiteral("Bench 벤치"));

        const Run first = cli({QStringLiteral("--profile"), profile, QStringLiteral("id")});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(!idFrom(first).isEmpty(), qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("\nname: Bench 벤치\n")), qPrintable(first.out));

        // Options may also follow the command.
        const Run second = cli({QStringLiteral("id"), QStringLiteral("--profile"), profile});
        QCOMPARE(second.exitCode, 0);
        // Same profile, same id: the first run created the id and stored it under deviceUniqueId,
        // and later runs reuse it.
        QCOMPARE(idFrom(second), idFrom(first));
        QCOMPARE(PreferencesStore(profile).getString(QLatin1String(prefkeys::deviceUniqueId)), idFrom(first));

        // A fresh profile directory gets its own, different id.
        const Run elsewhere =
            cli({QStringLiteral("--profile"), dir.filePath(QStringLiteral("q")), QStringLiteral("id")});
        QCOMPARE(elsewhere.exitCode, 0);
        QVERIFY(idFrom(elsewhere) != idFrom(first));
    }

    void aCorruptProfileStillYieldsAnIdAndKeepsTheFile()
    {
        QTemporaryDir dir;
        // The truncated JSON makes the preferences file unreadable. The run must still succeed and
        // leave a copy with a .corrupt suffix.
        QFile file(dir.filePath(QLatin1String(PreferencesStore::fileName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ half a file");
        file.close();
        const Run r = cli({QStringLiteral("--profile"), dir.path(), QStringLiteral("id")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!idFrom(r).isEmpty());
        QVERIFY(QFile::exists(file.fileName() + QStringLiteral(".corrupt")));
    }

    // Each row pairs a malformed command line with a fragment of the expected complaint. 70000 and
    // 99999 are above 65535, the largest TCP port, and --seconds 0 is below its minimum of 1.
    void badInputIsRefusedWithAReason_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << "name a command";
        QTest::newRow("unknown command") << QStringList{"fly"} << "unknown command \"fly\"";
        QTest::newRow("bad port") << QStringList{"--session-port", "70000", "id"}
                                  << "--session-port needs a port number";
        QTest::newRow("stray argument") << QStringList{"id", "extra"} << "takes no arguments";
        QTest::newRow("send without files") << QStringList{"send", "127.0.0.1"} << "usage: send HOST[:PORT] FILE...";
        QTest::newRow("send a missing file") << QStringList{"send", "127.0.0.1", "/nonexistent/x"} << "no such file";
        QTest::newRow("send to a bad port") << QStringList{"send", "127.0.0.1:99999", "/etc/hostname"} << "bad port";
        QTest::newRow("discover for no time") << QStringList{"discover", "--seconds", "0"}
                                              << "--seconds needs a whole number of seconds from 1";
        QTest::newRow("unknown policy") << QStringList{"receive", "--accept", "maybe"}
                                        << "--accept takes ask, trusted or all";
        QTest::newRow("serve with an argument") << QStringList{"serve", "now"} << "takes no arguments";
        QTest::newRow("bad FTP port") << QStringList{"serve", "--ftp-port", "x"} << "--ftp-port needs a port number";
    }

    void badInputIsRefusedWithAReason()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The temporary profile comes first, ahead of the row's own arguments.
        const Run r = cli(QStringList{QStringLiteral("--profile"), dir.path()} + args);
        // Refused input exits with 2, while a failed send exits with 1. The reason goes to
        // standard error and nothing goes to standard output.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // Two CLI processes on loopback: one receives, one sends.
    void sendsFilesBetweenTwoProcesses()
    {
        QTemporaryDir dir;
        const QString into = dir.filePath(QStringLiteral("in"));
        QFile big(dir.filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Nine 1 MiB chunks, each filled with its own letter, plus four bytes: 9 × 1,048,576 + 4 =
        // 9,437,188 bytes. A lost, repeated or reordered chunk therefore changes the digest.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 9; ++i) {
            chunk.fill(char('a' + i));
            big.write(chunk);
        }
        big.write("tail");
        big.close();
        QFile small(dir.filePath(QStringLiteral("note.txt")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("hello");
        small.close();

        QProcess receiver;
        // Port 0 for every listener lets the system pick free ports. --once makes the receiver
        // exit after one transfer, --accept all takes every request, and --json makes its first
        // output line a listening event that carries the session port.
        receiver.start(QStringLiteral(TARNQUILL_CLI_PATH),
                       {QStringLiteral("receive"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("r")),
                        QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--portal-port"),
                        QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--dir"), into,
                        QStringLiteral("--accept"), QStringLiteral("all"), QStringLiteral("--once"),
                        QStringLiteral("--no-discovery"), QStringLiteral("--json")});
        QVERIFY(receiver.waitForStarted());
        // The first line must arrive within 10 s; it is parsed on its own, so it must be a
        // complete JSON object.
        QVERIFY(receiver.waitForReadyRead(10000));
        const auto listening = QJsonDocument::fromJson(receiver.readLine()).object();
        QCOMPARE(listening.value(QStringLiteral("event")).toString(), QStringLiteral("listening"));
        const int port = listening.value(QStringLiteral("port")).toInt();
        QVERIFY(port > 0);

        // The sender uses a separate profile directory, so the two processes have different
        // identities; cli() returns only after the sender exits.
        const Run sent = cli({QStringLiteral("send"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("s")),
                              QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--portal-port"),
                              QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--json"),
                              QStringLiteral("127.0.0.1:%1").arg(port), big.fileName(), small.fileName()});
        // The receiver's --once exit must follow within 30 s of the sender finishing.
        QVERIFY(receiver.waitForFinished(30000));
        const QString received = QString::fromUtf8(receiver.readAllStandardOutput());
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(receiver.exitCode(), 0);
        QVERIFY2(sent.out.contains(QStringLiteral("\"event\":\"completed\"")), qPrintable(sent.out));
        QVERIFY2(sent.out.contains(QStringLiteral("\"code\":\"")), qPrintable(sent.out));
        QVERIFY2(received.contains(QStringLiteral("\"event\":\"request\"")), qPrintable(received));
        // Hashes the whole file with SHA-256 by streaming it from the opened QFile.
        auto digest = [](const QString &path) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
        };
        QCOMPARE(digest(into + QStringLiteral("/big.bin")), digest(big.fileName()));
        QCOMPARE(digest(into + QStringLiteral("/note.txt")), digest(small.fileName()));
    }

    void aFailedSendExitsWithAnError()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("x.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // Nothing listens on the port a closed server just gave back.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const Run r = cli({QStringLiteral("send"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("s")),
                           QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--portal-port"),
                              QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--json"),
                           QStringLiteral("127.0.0.1:%1").arg(port), file.fileName()});
        // A send that cannot connect exits with 1 and still reports a failed event on standard
        // output.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("\"event\":\"failed\"")) &&
                     r.out.contains(QStringLiteral("Could not reach the other device")),
                 qPrintable(r.out));
    }

    // serve prints what another device needs, as lines or as one JSON object; curl then
    // uploads through the portal with the token and through the FTP server with the
    // credentials, and the secrets never show in the log.
    void serveHandsOutWhatAnotherDeviceNeeds_data()
    {
        // Runs the serve test once with line output and once with --json.
        QTest::addColumn<bool>("asJson");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }

    void serveHandsOutWhatAnotherDeviceNeeds()
    {
        QFETCH(bool, asJson);
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        // HOME and XDG_CONFIG_HOME point into the temporary directory, so the shared root resolves
        // to home/Downloads there, as checked below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        QStringList args{QStringLiteral("serve"), QStringLiteral("--ftp"), QStringLiteral("--ftp-port"),
                         QStringLiteral("0"), QStringLiteral("--verbose"), QStringLiteral("--profile"),
                         dir.filePath(QStringLiteral("p")), QStringLiteral("--session-port"), QStringLiteral("0"),
                         QStringLiteral("--portal-port"), QStringLiteral("0"), QStringLiteral("--ws-port"),
                         QStringLiteral("0"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--portal-font-url"), QString()};
        if (asJson)
            args.append(QStringLiteral("--json"));
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(QStringLiteral(TARNQUILL_CLI_PATH), args);
        QVERIFY(server.waitForStarted());

        QMap<QString, QString> shown;
        // Text mode prints six "key: value" lines; JSON mode prints one object with the same six
        // keys.
        const int expected = asJson ? 1 : 6;
        QList<QByteArray> lines;
        // Reads until the expected number of lines has arrived or 10 s pass with no new data. Only
        // complete lines are taken, so a partial line waits for the next read.
        while (lines.size() < expected && server.waitForReadyRead(10000)) {
            while (server.canReadLine())
                lines.append(server.readLine().trimmed());
        }
        QCOMPARE(lines.size(), expected);
        if (asJson) {
            const QJsonObject object = QJsonDocument::fromJson(lines.first()).object();
            QCOMPARE(object.keys().size(), 6);
            for (auto it = object.begin(); it != object.end(); ++it)
                shown[it.key()] = it->isDouble() ? QString::number(it->toInt()) : it->toString();
            QVERIFY(object.value(QStringLiteral("ftp_port")).isDouble());
        } else {
            const QStringList order{QStringLiteral("portal"),  QStringLiteral("token"),    QStringLiteral("root"),
                                    QStringLiteral("ftp_port"), QStringLiteral("ftp_user"), QStringLiteral("ftp_pass")};
            // In text mode the keys must come in this fixed order, and each value is the rest of
            // the line after "key: ".
            for (int i = 0; i < lines.size(); ++i) {
                const QString line = QString::fromUtf8(lines[i]);
                QVERIFY2(line.startsWith(order[i] + QStringLiteral(": ")), qPrintable(line));
                shown[order[i]] = line.mid(order[i].size() + 2);
            }
        }
        const QString token = shown.value(QStringLiteral("token"));
        const auto portal = QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/\\?token=(\\w{8})$"))
                                .match(shown.value(QStringLiteral("portal")));
        QVERIFY2(portal.hasMatch(), qPrintable(shown.value(QStringLiteral("portal"))));
        QCOMPARE(portal.captured(2), token);
        const QString root = shown.value(QStringLiteral("root"));
        QCOMPARE(QDir(root).canonicalPath(), QDir(home + QStringLiteral("/Downloads")).canonicalPath());
        QCOMPARE(shown.value(QStringLiteral("ftp_user")), QStringLiteral("android"));
        const QString password = shown.value(QStringLiteral("ftp_pass"));
        // The password is four digits without a leading zero, so it lies between 1000 and 9999.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9]\\d{3}$")).match(password).hasMatch(), qPrintable(password));

        QFile source(dir.filePath(QStringLiteral("source.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("from another device");
        source.close();
        // -f makes curl exit nonzero on an HTTP error status, so a rejected token fails here; the
        // file goes in as the raw request body.
        const Run web = run(QStringLiteral("curl"),
                            {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-H"),
                             QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("--data-binary"),
                             QStringLiteral("@") + source.fileName(),
                             QStringLiteral("http://127.0.0.1:%1/api/upload?name=web.txt").arg(portal.captured(1))});
        QVERIFY2(web.exitCode == 0, qPrintable(web.err));
        // The FTP upload logs in with the printed user and password, and the file must land in the
        // same root as the web upload.
        const Run ftp = run(QStringLiteral("curl"),
                            {QStringLiteral("-sS"), QStringLiteral("-T"), source.fileName(), QStringLiteral("--user"),
                             QStringLiteral("android:") + password,
                             QStringLiteral("ftp://127.0.0.1:%1/ftp.txt").arg(shown.value(QStringLiteral("ftp_port")))});
        QVERIFY2(ftp.exitCode == 0, qPrintable(ftp.err));
        for (const QString &name : {QStringLiteral("web.txt"), QStringLiteral("ftp.txt")}) {
            QFile arrived(root + QLatin1Char('/') + name);
            QVERIFY2(arrived.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(arrived.readAll(), QByteArray("from another device"));
        }

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        // After terminate() the server must exit with code 130.
        QCOMPARE(server.exitCode(), 130);
        const QString log = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("FTP Server successfully started")), qPrintable(log));
        QVERIFY2(!log.contains(token), qPrintable(log));
        // The lookarounds stop a match inside longer numbers or addresses. With password 4321,
        // "54321" or "4321.5" do not count, but a bare 4321 does.
        QVERIFY2(!log.contains(QRegularExpression(QStringLiteral("(?<![\\d:.-])") + password +
                                                  QStringLiteral("(?![\\d:.-])"))),
                 qPrintable(log));
    }

    void serveEndsWhenThePortalCannotStart()
    {
        QTemporaryDir dir;
        // This listener keeps its port busy for the whole test, so the portal cannot bind to it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
        const Run r = run(QStringLiteral(TARNQUILL_CLI_PATH),
                          {QStringLiteral("serve"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("p")),
                           QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--ws-port"),
                           QStringLiteral("0"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--portal-port"), QString::number(taken.serverPort())},
                          env);
        // Serve fails with exit code 1, names the taken port in its message and prints nothing to
        // standard output.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("the web portal could not start on port %1").arg(taken.serverPort())),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void theWindowWithoutADisplayPointsToTheCli()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With all three variables removed, Qt has no display to connect to and no platform
        // override.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QTemporaryDir dir;
        const Run r = run(QStringLiteral(TARNQUILL_APP_PATH), {QStringLiteral("--profile"), dir.path()}, env);
        // The app exits with 2, and its message names the command-line tool.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("needs a display")) && r.err.contains(QStringLiteral("tarnquill-cli")),
                 qPrintable(r.err));
        // It stopped before touching the profile.
        QVERIFY(!QFile::exists(dir.filePath(QLatin1String(PreferencesStore::fileName))));
    }
};

// A core application is enough here, because every GUI part runs in a child process.
QTEST_GUILESS_MAIN(CliTest)

#include "cli_test.moc"
