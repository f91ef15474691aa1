#include "core/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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
