#include "core/preferences_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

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
    return run(QStringLiteral(TARNQUILL_CLI_PATH), args);
}

QString idFrom(const Run &r)
{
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
        QVERIFY2(QRegularExpression(QStringLiteral("^Tarnquill \\d+\\.\\d+\\.\\d+\\+\\d+\\n$")).match(r.out).hasMatch(),
                 qPrintable(r.out));
    }

    void idIsCreatedOnceAndNamesTheDevice()
    {
        QTemporaryDir dir;
        const QString profile = dir.filePath(QStringLiteral("p"));
        PreferencesStore(profile).setString(QLatin1String(prefkeys::customDeviceName), QStringLiteral("Bench 벤치"));

        const Run first = cli({QStringLiteral("--profile"), profile, QStringLiteral("id")});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(!idFrom(first).isEmpty(), qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("\nname: Bench 벤치\n")), qPrintable(first.out));

        // Options may also follow the command.
        const Run second = cli({QStringLiteral("id"), QStringLiteral("--profile"), profile});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(idFrom(second), idFrom(first));
        QCOMPARE(PreferencesStore(profile).getString(QLatin1String(prefkeys::deviceUniqueId)), idFrom(first));

        const Run elsewhere =
            cli({QStringLiteral("--profile"), dir.filePath(QStringLiteral("q")), QStringLiteral("id")});
        QCOMPARE(elsewhere.exitCode, 0);
        QVERIFY(idFrom(elsewhere) != idFrom(first));
    }

    void aCorruptProfileStillYieldsAnIdAndKeepsTheFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QLatin1String(PreferencesStore::fileName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ half a file");
        file.close();
        const Run r = cli({QStringLiteral("--profile"), dir.path(), QStringLiteral("id")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!idFrom(r).isEmpty());
        QVERIFY(QFile::exists(file.fileName() + QStringLiteral(".corrupt")));
    }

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
    }

    void badInputIsRefusedWithAReason()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Run r = cli(QStringList{QStringLiteral("--profile"), dir.path()} + args);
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
        receiver.start(QStringLiteral(TARNQUILL_CLI_PATH),
                       {QStringLiteral("receive"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("r")),
                        QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--portal-port"),
                        QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--dir"), into,
                        QStringLiteral("--accept"), QStringLiteral("all"), QStringLiteral("--once"),
                        QStringLiteral("--no-discovery"), QStringLiteral("--json")});
        QVERIFY(receiver.waitForStarted());
        QVERIFY(receiver.waitForReadyRead(10000));
        const auto listening = QJsonDocument::fromJson(receiver.readLine()).object();
        QCOMPARE(listening.value(QStringLiteral("event")).toString(), QStringLiteral("listening"));
        const int port = listening.value(QStringLiteral("port")).toInt();
        QVERIFY(port > 0);

        const Run sent = cli({QStringLiteral("send"), QStringLiteral("--profile"), dir.filePath(QStringLiteral("s")),
                              QStringLiteral("--session-port"), QStringLiteral("0"), QStringLiteral("--portal-port"),
                              QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--json"),
                              QStringLiteral("127.0.0.1:%1").arg(port), big.fileName(), small.fileName()});
        QVERIFY(receiver.waitForFinished(30000));
        const QString received = QString::fromUtf8(receiver.readAllStandardOutput());
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(receiver.exitCode(), 0);
        QVERIFY2(sent.out.contains(QStringLiteral("\"event\":\"completed\"")), qPrintable(sent.out));
        QVERIFY2(sent.out.contains(QStringLiteral("\"code\":\"")), qPrintable(sent.out));
        QVERIFY2(received.contains(QStringLiteral("\"event\":\"request\"")), qPrintable(received));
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
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral("\"event\":\"failed\"")) &&
                     r.out.contains(QStringLiteral("Could not reach the other device")),
                 qPrintable(r.out));
    }

    void theWindowWithoutADisplayPointsToTheCli()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QTemporaryDir dir;
        const Run r = run(QStringLiteral(TARNQUILL_APP_PATH), {QStringLiteral("--profile"), dir.path()}, env);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("needs a display")) && r.err.contains(QStringLiteral("tarnquill-cli")),
                 qPrintable(r.err));
        // It stopped before touching the profile.
        QVERIFY(!QFile::exists(dir.filePath(QLatin1String(PreferencesStore::fileName))));
    }
};

QTEST_GUILESS_MAIN(CliTest)

#include "cli_test.moc"
