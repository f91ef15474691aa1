/*
 * Checks the version text and the shared command-line options. AppVersion::format joins a version
 * and a build with a plus sign and gives "Unknown" when either part is empty. An AppVersion built
 * from a provider function calls that provider on the first current() and reuses the result
 * afterwards. The option rows pass arguments through addCommonOptions and configFromOptions, which
 * yields either a filled config or an empty optional together with an error message.
 */
#include "core/app_config.h"
#include "core/logic/app_version.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTest>

using namespace tarnquill;

class AppBasicsTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows cover both parts present and each part missing; a missing part turns the whole text
    // into "Unknown" rather than a half-formed string such as "1.4.2+".
    void versionTextJoinsVersionAndBuild_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "1.4.2"
                              << "17"
                              << "1.4.2+17";
        QTest::newRow("no build") << "1.4.2"
                                  << ""
                                  << "Unknown";
        QTest::newRow("no version") << ""
                                    << "17"
                                    << "Unknown";
    }

    void versionTextJoinsVersionAndBuild()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, expected);
        // The braces build a PackageInfo from the version first and then the build, the same order
        // the provider in versionIsWorkedOutOnce uses to produce "2.0.0+1".
        QCOMPARE(AppVersion::format({version, build}), expected);
    }

    void versionIsWorkedOutOnce()
    {
        int asked = 0;
        // The provider counts its calls and puts the count into the build, so a second call would
        // show up both in asked and as "+2" in the text.
        AppVersion version([&] {
            ++asked;
            return PackageInfo{QStringLiteral("2.0.0"), QString::number(asked)};
        });
        QCOMPARE(version.current(), QStringLiteral("2.0.0+1"));
        QCOMPARE(version.current(), QStringLiteral("2.0.0+1"));
        // One provider call after two current() reads shows that the result is kept after the
        // first read.
        QCOMPARE(asked, 1);
    }

    void builtInVersionComesFromTheBuild()
    {
        // The default constructor takes its version from the build itself, so only the shape
        // digits.digits.digits+digits is checked, not particular numbers.
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\+\\d+$")).match(AppVersion().current()).hasMatch());
    }

    void commonOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("sessionPort");
        QTest::addColumn<int>("discoveryPort");
        QTest::addColumn<int>("portalPort");
        QTest::addColumn<int>("wsPort");
        // With no arguments there is no profile, and the ports are 5000 for session, 45454 for
        // discovery, 8080 for the portal and 8081 for WebSocket.
        QTest::newRow("defaults") << QStringList{} << true << "" << 5000 << 45454 << 8080 << 8081;
        QTest::newRow("all set") << QStringList{"--profile",        "/p",    "--session-port", "6000",
                                                "--discovery-port", "46000", "--portal-port",  "9080",
                                                "--ws-port",        "9081"}
                                 << true << "/p" << 6000 << 46000 << 9080 << 9081;
        // Zero is accepted for the session port, meaning any free port, while the same zero on the
        // discovery port is rejected, so the port options do not share one allowed range.
        QTest::newRow("session port zero: any free port")
            << QStringList{"--session-port", "0"} << true << "" << 0 << 45454 << 8080 << 8081;
        // For invalid rows the port columns are never read, because commonOptions returns before
        // the QTEST checks.
        QTest::newRow("discovery port zero") << QStringList{"--discovery-port", "0"} << false << "" << 0 << 0 << 0 << 0;
        QTest::newRow("port too big") << QStringList{"--ws-port", "65536"} << false << "" << 0 << 0 << 0 << 0;
        QTest::newRow("port not a number") << QStringList{"--portal-port", "80a"} << false << "" << 0 << 0 << 0 << 0;
        QTest::newRow("blank profile") << QStringList{"--profile", " "} << false << "" << 0 << 0 << 0 << 0;
    }

    void commonOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        QCommandLineParser parser;
        addCommonOptions(parser);
        // Parsing must succeed for every row, the invalid ones included, so rejection comes from
        // the value checks in configFromOptions and not from the option syntax; QCommandLineParser
        // takes the leading element as the program name.
        QVERIFY(parser.parse(QStringList{QStringLiteral("tarnquill")} + args));
        QString error;
        const auto config = configFromOptions(parser, &error);
        QCOMPARE(config.has_value(), valid);
        if (!valid) {
            // A rejected config must come with a non-empty error message.
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(config->profileDir, "profile");
        // QTEST compares against the int data columns, so each port field is converted to int
        // first.
        QTEST(int(config->sessionPort), "sessionPort");
        QTEST(int(config->discoveryPort), "discoveryPort");
        QTEST(int(config->portalPort), "portalPort");
        QTEST(int(config->webSocketPort), "wsPort");
    }
};

// This has no main of its own; the core test executable calls it so that several test classes run
// in one process.
int runAppBasicsTest(int argc, char **argv)
{
    AppBasicsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_basics_test.moc"
