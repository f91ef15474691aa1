// The web portal against real HTTP clients: curl for the routes and uploads, a raw socket
// for what curl will not do (cut an upload short, pipeline requests).
#include "features/transfer/logic/http_server_service.h"
#include "features/transfer/logic/web_portal_template.h"
#include "support/external_tool.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tarnquill;
using namespace tarnquill::test;

namespace {

// Shared by every Portal and every authorized request. The authorization rows derive wrong tokens
// from it: one changes the case of the last letter, another drops it.
const QString token = QStringLiteral("Tok3nXyz");

// Resident memory of this process, in KiB.
qint64 residentKiB()
{
    // Reads the Linux per-process status file and returns -1 when it cannot be opened or has no
    // VmRSS line. Since the server runs inside this process, the figure includes the server's
    // memory.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmRSS:   123456 kB", mid(6) skips the six-character label, trimmed()
        // removes the padding, and the first space-separated field "123456" is parsed.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// status holds the HTTP code from curl's write-out, or -1 when curl did not finish or exited
// non-zero. body and headers are read back from the files curl wrote.
struct CurlAnswer
{
    int status = 0;
    QByteArray body;
    QByteArray headers;
};

// A served folder in a temporary place and a portal on a free loopback port.
struct Portal
{
    // Removed when the Portal is destroyed. Because it is declared before server, the server is
    // destroyed first and the folder is deleted only after that.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<HttpServerService> server;

    // Port 0 lets the server choose a free port, and it listens only on loopback. The served root
    // is a Downloads subfolder, so scratch files beside it lie outside the served folder, which
    // the escape checks in uploadNames rely on.
    explicit Portal(const QString &deviceName = QStringLiteral("Test Desk"))
    {
        root = QDir(dir.path()).filePath(QStringLiteral("Downloads"));
        QDir().mkpath(root);
        PortalSettings settings;
        settings.rootPath = root;
        settings.deviceName = deviceName;
        settings.authToken = token;
        server = std::make_unique<HttpServerService>(settings, 0, QHostAddress::LocalHost);
        server->start();
    }

    QString url(const QString &pathAndQuery) const
    {
        // pathAndQuery must start with '/', because it is appended directly after the port.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(pathAndQuery);
    }
    QString scratch(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString received(const QString &name) const { return QDir(root).filePath(name); }

    // -o and -D send the body and headers to files, and -w prints only the status code, so run.out
    // is just the code. The old files are removed first so a failed run cannot return the previous
    // answer. Both files are reused, so calls must not overlap.
    CurlAnswer curl(const QStringList &arguments) const
    {
        const QString body = scratch(QStringLiteral("curl.body"));
        const QString headers = scratch(QStringLiteral("curl.headers"));
        QFile::remove(body);
        QFile::remove(headers);
        const ToolResult run = runTool(QStringLiteral("curl"),
                                       QStringList{QStringLiteral("-sS"), QStringLiteral("-o"), body,
                                                   QStringLiteral("-D"), headers, QStringLiteral("-w"),
                                                   QStringLiteral("%{http_code}")} +
                                           arguments);
        CurlAnswer answer;
        // Without --fail, curl exits 0 for 4xx and 5xx replies, so those codes reach status
        // unchanged. Only a transport failure yields -1.
        answer.status = run.finished && run.exitCode == 0 ? run.out.toInt() : -1;
        if (answer.status < 0)
            qWarning() << "curl failed:" << run.err;
        answer.body = readAll(body);
        answer.headers = readAll(headers);
        return answer;
    }

    // The bytes are written to a file and sent with --data-binary @file, so they go out verbatim,
    // NULs included. An empty query still produces "/api/upload?".
    CurlAnswer upload(const QString &query, const QByteArray &bytes, const QStringList &extra = {}) const
    {
        const QString source = scratch(QStringLiteral("upload.src"));
        writeFile(source, bytes);
        return curl(QStringList{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
                                QLatin1Char('@') + source} +
                    extra + QStringList{url(QStringLiteral("/api/upload?") + query)});
    }

    // Hidden files are included so that a leftover hidden temporary file from an interrupted
    // upload would also be listed.
    QStringList leftovers() const
    {
        return QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

QStringList bearer(const QString &value)
{
    return {QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + value};
}

} // namespace

class PortalTest : public QObject
{
    Q_OBJECT
private slots:
    // The device name is full of HTML-special characters to check that the page escapes it.
    void pageSetsCookieAndCookieUploads()
    {
        Portal portal(QStringLiteral("<b>Desk & \"Co\"</b>"));
        const QString jar = portal.scratch(QStringLiteral("jar"));
        // -c saves the cookie the page sets into the jar. The later upload sends only that jar
        // with -b, so it succeeds only if the cookie alone authorizes.
        const CurlAnswer page = portal.curl({QStringLiteral("-c"), jar, portal.url(QStringLiteral("/?token=") + token)});
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.contains("Content-Type: text/html; charset=utf-8"));
        QVERIFY(page.headers.contains("Set-Cookie: auth_token=" + token.toUtf8() + "; Path=/; HttpOnly; SameSite=Strict"));
        // The device name is shown as text, never as markup.
        QVERIFY(page.body.contains("<title>Tarnquill - &lt;b&gt;Desk &amp; &quot;Co&quot;&lt;/b&gt;</title>"));
        QVERIFY(!page.body.contains("<b>Desk"));
        for (const char *text : {"Upload Files", "id=\"fileInput\"", "id=\"progressBar\"", "id=\"progressFill\"",
                                 "id=\"statusText\"", "LOCK", "Only uploads to the connected device are available.",
                                 "Secure Peer-to-Peer Transfer", "Upload Complete!", "Error uploading "})
            QVERIFY2(page.body.contains(text), text);

        // The explicit size keeps the embedded NUL and the text after it. Without it, the byte
        // array would stop at the NUL.
        const QByteArray content("first line\nsecond line\0 with a NUL\n", 36);
        writeFile(portal.scratch(QStringLiteral("a.src")), content);
        const CurlAnswer up = portal.curl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"),
                                           QStringLiteral("--data-binary"), QLatin1Char('@') + portal.scratch(QStringLiteral("a.src")),
                                           portal.url(QStringLiteral("/api/upload?name=a.txt"))});
        QCOMPARE(up.status, 200);
        QCOMPARE(up.body, QByteArray("Upload successful"));
        QCOMPARE(readAll(portal.received(QStringLiteral("a.txt"))), content);
    }

    // An empty expected body means the body is not compared in that row.
    void authorization_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QString cookie = QStringLiteral("Cookie");
        // Together, this row and the next two show the query token must match exactly: no token, a
        // case change or a prefix is refused.
        QTest::newRow("page without token") << "/" << QStringList{} << 403 << QByteArray("Unauthorized. Invalid Token.");
        QTest::newRow("page wrong token") << "/?token=Tok3nXyZ" << QStringList{} << 403 << QByteArray("Unauthorized. Invalid Token.");
        QTest::newRow("page token prefix") << "/?token=Tok3nXy" << QStringList{} << 403 << QByteArray("Unauthorized. Invalid Token.");
        // The page also accepts the token as a bearer header. Its HTML body is not compared.
        QTest::newRow("page by bearer") << "/" << bearer(token) << 200 << QByteArray();
        QTest::newRow("files by bearer") << "/api/files" << bearer(token) << 200 << QByteArray("[]");
        QTest::newRow("files wrong bearer") << "/api/files" << bearer(QStringLiteral("nope")) << 403 << QByteArray("Unauthorized");
        // Only the scheme word's case differs from a passing row, and the request is refused.
        QTest::newRow("files lower-case bearer") << "/api/files"
                                                 << QStringList{QStringLiteral("-H"), QStringLiteral("Authorization: bearer ") + token}
                                                 << 403 << QByteArray("Unauthorized");
        // A query token opens the page but not /api/files.
        QTest::newRow("files by query token") << "/api/files?token=" + token << QStringList{} << 403 << QByteArray("Unauthorized");
        // The auth cookie is found among other cookies, with irregular spaces around the
        // separators.
        QTest::newRow("files by cookie among others")
            << "/api/files" << QStringList{QStringLiteral("-H"), cookie + QStringLiteral(": theme=dark;  auth_token=") + token + QStringLiteral(" ; x=1")}
            << 200 << QByteArray("[]");
        // Trailing "=x" makes the cookie value differ from the token, so it is refused.
        QTest::newRow("cookie with extra equals") << "/api/files"
                                                  << QStringList{QStringLiteral("-H"), cookie + QStringLiteral(": auth_token=") + token + QStringLiteral("=x")}
                                                  << 403 << QByteArray("Unauthorized");
        // Downloads are refused even with valid authorization, both for a plain name and for an
        // encoded climb out of the folder.
        QTest::newRow("download plain name") << "/api/download/report.pdf" << bearer(token) << 403
                                             << QByteArray("Downloads are not supported in this version.");
        QTest::newRow("download climbing out") << "/api/download/..%2F..%2Fetc%2Fpasswd" << bearer(token) << 403
                                               << QByteArray("Invalid compilation path");
        // Without credentials, the download route answers with the generic refusal.
        QTest::newRow("download unauthorized") << "/api/download/report.pdf" << QStringList{} << 403 << QByteArray("Unauthorized");
        QTest::newRow("unknown route") << "/admin" << bearer(token) << 404 << QByteArray("Route not found");
    }

    void authorization()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Each row gets its own Portal, so the file list is always empty.
        Portal portal;
        const CurlAnswer answer = portal.curl(extra + QStringList{portal.url(path)});
        QCOMPARE(answer.status, status);
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // The JSON content type is checked only for a successful file listing.
        if (path == QLatin1String("/api/files") && status == 200)
            QVERIFY(answer.headers.contains("Content-Type: application/json; charset=utf-8"));
    }

    void uploadNames_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("landsAt"); // relative to the served folder; empty: nowhere
        QTest::newRow("plain") << "name=report.pdf" << 200 << QByteArray("Upload successful") << "report.pdf";
        // Percent-encoded UTF-8 in the name is decoded before the file is written.
        QTest::newRow("encoded space and unicode") << "name=%ED%95%9C%20%EA%B8%80.txt" << 200 << QByteArray("Upload successful")
                                                   << QString::fromUtf8("한 글.txt");
        // The sub folder is created in uploadNames before the request, so this name resolves
        // inside the root.
        QTest::newRow("existing sub-folder") << "name=sub%2Fnote.txt" << 200 << QByteArray("Upload successful") << "sub/note.txt";
        QTest::newRow("missing name") << "" << 400 << QByteArray("Missing \"name\" query parameter") << "";
        QTest::newRow("empty name") << "name=" << 400 << QByteArray("Missing \"name\" query parameter") << "";
        QTest::newRow("climbs out") << "name=..%2F..%2Fescape.txt" << 400 << QByteArray("Invalid filename") << "";
        QTest::newRow("the folder itself") << "name=." << 400 << QByteArray("Invalid filename") << "";
        QTest::newRow("absolute") << "name=%2Ftmp%2Fescape.txt" << 400 << QByteArray("Invalid filename") << "";
        QTest::newRow("backslashes climb") << "name=..%5C..%5Cescape.txt" << 400 << QByteArray("Invalid filename") << "";
        QTest::newRow("NUL") << "name=a%00b.txt" << 400 << QByteArray("Invalid filename") << "";
        // outside is a link to a folder beyond the served root, so writing through it is refused.
        QTest::newRow("through a link out") << "name=outside%2Fescape.txt" << 400 << QByteArray("Invalid filename") << "";
        // dangling is a link whose target does not exist, and writing onto it is also refused.
        QTest::newRow("onto a dangling link") << "name=dangling" << 400 << QByteArray("Invalid filename") << "";
        // A missing folder is not created; the server answers 500, and the body is left unchecked.
        QTest::newRow("missing sub-folder") << "name=nowhere%2Fx.txt" << 500 << QByteArray() << "";
    }

    void uploadNames()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, landsAt);
        Portal portal;
        // Sets up the sub folder, the outside link and the dangling link that the name rows rely
        // on.
        QDir(portal.root).mkdir(QStringLiteral("sub"));
        const QString elsewhere = portal.scratch(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        QVERIFY(QFile::link(elsewhere, portal.received(QStringLiteral("outside"))));
        QVERIFY(QFile::link(portal.scratch(QStringLiteral("elsewhere/target.txt")), portal.received(QStringLiteral("dangling"))));

        // Content differs per row, so a file found at landsAt must come from this upload.
        const QByteArray content = QByteArray("payload for ") + query.toUtf8();
        const CurlAnswer answer = portal.upload(query, content, bearer(token));
        QCOMPARE(answer.status, status);
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        if (!landsAt.isEmpty())
            QCOMPARE(readAll(portal.received(landsAt)), content);
        // Nothing was written outside the served folder.
        QVERIFY(QDir(elsewhere).isEmpty());
        // Catches a climb that lands in the temporary folder directly above the served one.
        QVERIFY(!QFile::exists(portal.scratch(QStringLiteral("escape.txt"))));
    }

    void uploadReplacesOnlyWhenComplete()
    {
        Portal portal;
        // The first upload overwrites an existing file normally before the interrupted case is
        // tried.
        writeFile(portal.received(QStringLiteral("keep.txt")), "the old content");
        QCOMPARE(portal.upload(QStringLiteral("name=keep.txt"), "new", bearer(token)).status, 200);
        QCOMPARE(readAll(portal.received(QStringLiteral("keep.txt"))), QByteArray("new"));

        // A client that goes away in the middle of its body leaves the old file alone and no
        // temporary file behind.
        LogCapture log;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portal.server->serverPort());
        QVERIFY(socket.waitForConnected(5000));
        // The head announces 100000 body bytes, but only 5000 are sent, leaving the upload
        // incomplete.
        socket.write("POST /api/upload?name=keep.txt HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() +
                     "\r\nContent-Length: 100000\r\n\r\n" + QByteArray(5000, 'z'));
        QVERIFY(socket.waitForBytesWritten(5000));
        // The request line is logged when its head has been read, with the body bytes that
        // came along.
        QTRY_VERIFY(log.contains(QStringLiteral("POST /api/upload")));
        // abort() drops the connection at once, without a graceful close.
        socket.abort();
        // Polled until the directory holds exactly keep.txt, so any temporary file must have been
        // removed.
        QTRY_COMPARE(portal.leftovers(), QStringList{QStringLiteral("keep.txt")});
        QCOMPARE(readAll(portal.received(QStringLiteral("keep.txt"))), QByteArray("new"));
    }

    // Three requests go out in a single write, and all must be answered in order on one
    // connection.
    void keepAliveAndPipelinedRequests()
    {
        Portal portal;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portal.server->serverPort());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray auth = "Authorization: Bearer " + token.toUtf8() + "\r\n";
        // The second body is chunked: chunks of 4 ("defg") and 2 ("hi"), then the zero chunk,
        // giving "defghi".
        socket.write("POST /api/upload?name=one.txt HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Length: 3\r\n\r\nabc" +
                     "POST /api/upload?name=two.txt HTTP/1.1\r\nHost: x\r\n" + auth +
                     "Transfer-Encoding: chunked\r\n\r\n4\r\ndefg\r\n2\r\nhi\r\n0\r\n\r\n" +
                     "GET /api/files HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
        QByteArray replies;
        // Each poll appends whatever has arrived, until three status lines are seen or 5000 ms
        // pass.
        QTRY_VERIFY_WITH_TIMEOUT((replies += socket.readAll()).count("HTTP/1.1 ") == 3, 5000);
        QCOMPARE(replies.count("HTTP/1.1 200 OK"), 3);
        // The last reply, for the file list, ends with the body [].
        QVERIFY(replies.endsWith("\r\n\r\n[]"));
        // The connection stays open after all three replies.
        QVERIFY(!replies.contains("Connection: close"));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(readAll(portal.received(QStringLiteral("one.txt"))), QByteArray("abc"));
        QCOMPARE(readAll(portal.received(QStringLiteral("two.txt"))), QByteArray("defghi"));
    }

    void malformedRequestIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // The request line is unparseable bytes.
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
        // A negative Content-Length is rejected.
        QTest::newRow("bad length") << QByteArray("POST /api/upload?name=x HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400 Bad Request");
        // A single 20000-byte header line must get status 431. Only the code prefix is compared.
        QTest::newRow("huge header") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431 ");
    }

    void malformedRequestIsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        Portal portal;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portal.server->serverPort());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QByteArray reply;
        // Stops once the server closes the socket or a full reply head has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState || (reply += socket.readAll()).contains("\r\n\r\n"), 5000);
        // Picks up bytes that arrived after the last poll.
        reply += socket.readAll();
        QVERIFY2(reply.startsWith(statusLine), reply.left(80).constData());
        // After refusing, the server must also close the connection, and no file may be left in
        // the root.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(portal.leftovers().isEmpty());
    }

    void concurrentUploads()
    {
        Portal portal;
        // 24 MiB and 16 MiB bodies. Each byte is computed from its index, truncated to char (for
        // first, index 1 gives 7), so the two files differ throughout.
        QByteArray first(24 * 1024 * 1024, Qt::Uninitialized), second(16 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < first.size(); ++i)
            first[i] = char(i * 7 + i / 4099);
        for (qsizetype i = 0; i < second.size(); ++i)
            second[i] = char(i * 13 + i / 5003);
        writeFile(portal.scratch(QStringLiteral("first")), first);
        writeFile(portal.scratch(QStringLiteral("second")), second);
        // --fail turns HTTP errors into a non-zero exit. --limit-rate 40M slows each transfer so
        // the two overlap. -T streams the file with the method forced to POST.
        auto start = [&](const QString &name, const QString &source) {
            auto tool = std::make_unique<ExternalTool>(
                QStringLiteral("curl"),
                QStringList{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--limit-rate"),
                            QStringLiteral("40M"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"),
                            portal.scratch(source)} +
                    bearer(token) + QStringList{portal.url(QStringLiteral("/api/upload?name=") + name)});
            tool->start();
            return tool;
        };
        auto a = start(QStringLiteral("first.bin"), QStringLiteral("first"));
        auto b = start(QStringLiteral("second.bin"), QStringLiteral("second"));
        // Both processes are started before either wait, so the uploads run at the same time.
        const ToolResult ra = a->wait(), rb = b->wait();
        QVERIFY2(ra.finished && ra.exitCode == 0, ra.err.constData());
        QVERIFY2(rb.finished && rb.exitCode == 0, rb.err.constData());
        // Only the first reply body is compared; the second is checked by exit code and file
        // contents.
        QCOMPARE(ra.out, QByteArray("Upload successful"));
        QVERIFY(readAll(portal.received(QStringLiteral("first.bin"))) == first);
        QVERIFY(readAll(portal.received(QStringLiteral("second.bin"))) == second);
    }

    // A 1 GiB upload goes to disk as it arrives: the server's memory does not follow the
    // body's size, and every byte lands.
    void largeUploadIsStreamed()
    {
        Portal portal;
        const QString source = portal.scratch(QStringLiteral("big.src"));
        QCryptographicHash sent(QCryptographicHash::Sha256);
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A 1 MiB block written 1024 times makes 1 GiB. Each block is hashed as it is written,
            // so no copy of the whole file is held.
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            quint64 state = 0x9e3779b97f4a7c15ULL;
            for (int i = 0; i < 1024; ++i) {
                auto *words = reinterpret_cast<quint64 *>(block.data());
                for (qsizetype w = 0; w < block.size() / 8; ++w) {
                    // Three shift-and-xor steps advance the state for each 8-byte word. The state
                    // carries across blocks, so no two blocks repeat.
                    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                    words[w] = state;
                }
                sent.addData(block);
                QCOMPARE(file.write(block), block.size());
            }
        }
        // Measured after the source file is written, so only growth during the upload counts.
        const qint64 before = residentKiB();
        ExternalTool curl(QStringLiteral("curl"),
                          QStringList{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-X"),
                                      QStringLiteral("POST"), QStringLiteral("-T"), source} +
                              bearer(token) + QStringList{portal.url(QStringLiteral("/api/upload?name=big.bin"))});
        curl.start();
        qint64 peak = before;
        // qWait keeps the event loop running, which lets the in-process server serve while memory
        // is sampled every 20 ms.
        while (curl.isRunning()) {
            QTest::qWait(20);
            peak = std::max(peak, residentKiB());
        }
        const ToolResult result = curl.wait();
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QCOMPARE(result.out, QByteArray("Upload successful"));
        qInfo() << "resident before" << before << "KiB, peak during the upload" << peak << "KiB";
        // The allowed growth is 48 MiB (49152 KiB), far below the 1 GiB body.
        QVERIFY2(peak - before < 48 * 1024, "the server's memory grew with the upload");

        QFile received(portal.received(QStringLiteral("big.bin")));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.size(), qint64(1024) * 1024 * 1024);
        QCryptographicHash got(QCryptographicHash::Sha256);
        // Hashes the received file straight from the device, without reading it into memory whole.
        QVERIFY(got.addData(&received));
        QCOMPARE(got.result().toHex(), sent.result().toHex());
    }

    void templateWithoutFontLink()
    {
        // The font address is placed verbatim in a stylesheet link.
        const QString withFont = WebPortalTemplate::getHtml(QStringLiteral("Desk"), QStringLiteral("https://fonts.example/outfit.css"));
        QVERIFY(withFont.contains(QStringLiteral("<link rel=\"stylesheet\" href=\"https://fonts.example/outfit.css\">")));
        // An empty font address leaves out every link element.
        const QString without = WebPortalTemplate::getHtml(QStringLiteral("Desk"), QString());
        QVERIFY(!without.contains(QStringLiteral("<link")));
        // Text keeps a system font when the web font is absent.
        QVERIFY(without.contains(QStringLiteral("font-family: 'Outfit', system-ui")));
    }
};

// Runs the test object with the given command-line arguments and returns the qExec result.
int runPortalTest(int argc, char **argv)
{
    PortalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "portal_test.moc"
