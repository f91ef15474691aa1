// The web-portal check against real loopback servers: what counts as available, and the
// reason given for each way of not answering.
#include "features/home/logic/web_portal_probe.h"
#include "support/await_task.h"
#include "support/canned_http.h"
#include "support/files.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tarnquill;
using namespace std::chrono_literals;

namespace {

QUrl local(quint16 port, const QString &query = {})
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// Blocks on the asynchronous probe through test::awaitTask, with a 3 s limit unless the caller
// passes another.
WebPortalAvailability check(const QUrl &url, std::chrono::milliseconds limit = 3s)
{
    return test::awaitTask(checkWebPortalAvailability(url, limit));
}

} // namespace

class WebPortalProbeTest : public QObject
{
    Q_OBJECT

private slots:
    // Any status below 500 counts as available with no reason, including 404 and 403. A 5xx status
    // is unavailable with the reason "HTTP <code>".
    void answersByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::newRow("200") << 200 << true << QString();
        QTest::newRow("404 still answers") << 404 << true << QString();
        QTest::newRow("403") << 403 << true << QString();
        QTest::newRow("500") << 500 << false << "HTTP 500";
        QTest::newRow("502") << 502 << false << "HTTP 502";
    }
    void answersByStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        test::CannedHttpServer server(status);
        const WebPortalAvailability result = check(local(server.port(), QStringLiteral("token=s3cret")));
        QCOMPARE(result.available, available);
        QCOMPARE(result.reason.value_or(QString()), reason);
        // The server must see exactly one request: a GET whose path keeps the query from the URL.
        QCOMPARE(server.requests(), QStringList{QStringLiteral("GET /?token=s3cret HTTP/1.1")});
    }

    void aMissingHostIsNotAsked()
    {
        // An all-zero address, an empty host and the literal host "Disconnected" must each fail
        // with "Missing host address".
        const QUrl urls[] = {QUrl(QStringLiteral("http://0.0.0.0:8080?token=x")), QUrl(QStringLiteral("http://:8080")),
                             QUrl(QStringLiteral("http://Disconnected:8080"))};
        for (const QUrl &url : urls) {
            const WebPortalAvailability result = check(url);
            QVERIFY(!result.available);
            QCOMPARE(result.reason, std::optional<QString>(QStringLiteral("Missing host address")));
        }
    }

    void aClosedPortIsRefused()
    {
        // freePort gives a port with no listener, so the connection is refused rather than timed
        // out.
        const WebPortalAvailability result = check(local(test::freePort()));
        QVERIFY(!result.available);
        QCOMPARE(result.reason, std::optional<QString>(QStringLiteral("Connection refused")));
    }

    void aSilentServerTimesOut()
    {
        test::CannedHttpServer silent(0);
        // The 300 ms limit keeps the wait short. The server must still have received the one
        // request before the probe gave up.
        const WebPortalAvailability result = check(local(silent.port()), 300ms);
        QVERIFY(!result.available);
        QCOMPARE(result.reason, std::optional<QString>(QStringLiteral("Connection timed out")));
        QCOMPARE(silent.requests().size(), 1);
    }
};

int runWebPortalProbeTest(int argc, char **argv)
{
    WebPortalProbeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "web_portal_probe_test.moc"
