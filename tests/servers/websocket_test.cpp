// The WebSocket entry: who is let in, what becomes a packet, and what the session
// controller does with packets from it.
#include "core/app_container.h"
#include "features/connection/logic/websocket_service.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "support/external_tool.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QFile>
#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <vector>

using namespace tarnquill;
using namespace tarnquill::test;

namespace {

// A WebSocket entry on a free loopback port that records what it hands on.
struct Entry
{
    // The value the entry's token callback returns; resetting it makes the callback return an
    // empty optional, which is the "no token made yet" row.
    std::optional<QString> token = QStringLiteral("WsT0ken9");
    // Every packet that onPacket delivered, in arrival order; rejected messages never land here.
    std::vector<Packet> packets;
    // Counts of connect and disconnect callbacks; a refused handshake must leave connected at 0.
    int connected = 0;
    int disconnected = 0;
    // Built in the constructor after the callbacks, which capture this, so an Entry must not be
    // copied or moved once constructed.
    std::unique_ptr<WebSocketService> service;

    Entry()
    {
        WebSocketService::Callbacks callbacks;
        callbacks.onClientConnected = [this](QWebSocket *) { ++connected; };
        callbacks.onClientDisconnected = [this](QWebSocket *) { ++disconnected; };
        callbacks.onPacket = [this](const Packet &packet, QWebSocket *) { packets.push_back(packet); };
        // Port 0 lets the system pick a free port. The token lambda reads the token member each
        // time it is called, so resetting it after the server starts still takes effect.
        service = std::make_unique<WebSocketService>(
            0, [this] { return token; }, std::move(callbacks), QHostAddress::LocalHost);
        service->startServer();
    }

    // An empty query leaves the URL with no query part at all, so the "nothing" row sends no token
    // anywhere.
    QUrl url(const QString &query = QString()) const
    {
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(service->serverPort()));
        if (!query.isEmpty())
            url.setQuery(query);
        return url;
    }
};

// Waits until the client is either open or refused.
bool opens(QWebSocket &client, const QNetworkRequest &request)
{
    bool ended = false;
    // Either signal ends the wait, so a refused handshake returns as soon as the socket drops
    // rather than after the full 5 seconds.
    QObject::connect(&client, &QWebSocket::connected, [&] { ended = true; });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { ended = true; });
    client.open(request);
    (void)QTest::qWaitFor([&] { return ended; }, 5000);
    return client.state() == QAbstractSocket::ConnectedState;
}

} // namespace

class WebSocketTest : public QObject
{
    Q_OBJECT
private slots:
    void refusesWithoutTheToken_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("tokenExists");
        QTest::newRow("nothing") << QString() << QByteArray() << QByteArray() << true;
        // The query token differs from the entry's token only in its last character, so a prefix
        // or length check would not reject it.
        QTest::newRow("wrong query token") << "token=WsT0ken8" << QByteArray() << QByteArray() << true;
        QTest::newRow("wrong bearer") << QString() << QByteArray("Authorization") << QByteArray("Bearer nope") << true;
        QTest::newRow("wrong cookie") << QString() << QByteArray("Cookie") << QByteArray("auth_token=nope") << true;
        // An empty query token while the server has no token at all: an empty value must not count
        // as a match for a missing one.
        QTest::newRow("no token made yet") << "token=" << QByteArray() << QByteArray() << false;
    }

    void refusesWithoutTheToken()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(bool, tokenExists);
        Entry entry;
        if (!tokenExists)
            entry.token.reset();
        QNetworkRequest request(entry.url(query));
        if (!header.isEmpty())
            request.setRawHeader(header, value);
        QWebSocket client;
        // The refusal happens before the connect callback runs, so neither the counter nor
        // clientCount moves.
        QVERIFY(!opens(client, request));
        QCOMPARE(entry.connected, 0);
        QCOMPARE(entry.service->clientCount(), std::size_t(0));

        // What a plain HTTP client sees: 403 with the text.
        QStringList args{QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("-H"), QStringLiteral("Connection: Upgrade"),
                         QStringLiteral("-H"), QStringLiteral("Upgrade: websocket"), QStringLiteral("-H"),
                         QStringLiteral("Sec-WebSocket-Version: 13"), QStringLiteral("-H"),
                         QStringLiteral("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==")};
        // The same credential header is passed to curl, so the raw HTTP reply is checked for the
        // same request that was refused above.
        if (!header.isEmpty())
            args << QStringLiteral("-H") << QString::fromUtf8(header + ": " + value);
        // curl speaks plain HTTP, so the scheme is swapped while host, port and query stay as they
        // are; the upgrade headers make the request a WebSocket handshake.
        const ToolResult curl = runTool(QStringLiteral("curl"), args << entry.url(query).toString().replace(QStringLiteral("ws://"), QStringLiteral("http://")));
        // On failure, the full curl output is printed as the message.
        QVERIFY2(curl.out.startsWith("HTTP/1.1 403"), curl.out.constData());
        // The body after the blank line that ends the headers must be exactly this text, with
        // nothing after it.
        QVERIFY(curl.out.endsWith("\r\n\r\nUnauthorized"));
    }

    void admitsWithTheTokenAndTurnsMessagesIntoPackets_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("query token") << "token=WsT0ken9" << QByteArray() << QByteArray();
        QTest::newRow("bearer") << QString() << QByteArray("Authorization") << QByteArray("Bearer WsT0ken9");
        // The auth cookie follows another cookie, so the server has to split the Cookie header
        // rather than read only its first pair.
        QTest::newRow("cookie") << QString() << QByteArray("Cookie") << QByteArray("lang=ko; auth_token=WsT0ken9");
    }

    void admitsWithTheTokenAndTurnsMessagesIntoPackets()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        Entry entry;
        QNetworkRequest request(entry.url(query));
        if (!header.isEmpty())
            request.setRawHeader(header, value);
        QWebSocket client;
        QVERIFY(opens(client, request));
        // QTRY because the server-side callback can run after the client has already seen
        // connected.
        QTRY_COMPARE(entry.connected, 1);

        // Capture starts before sending, so both error lines from the bad messages are caught.
        LogCapture log;
        // The explicit length of 8 keeps the leading zero bytes; the char-pointer-only constructor
        // would stop at the first one.
        const Packet binary{PacketType::binary, QByteArray("\x00\x01\x02 data", 8)};
        client.sendBinaryMessage(binary.toBytes());
        client.sendTextMessage(QStringLiteral("{\"type\":\"identity\",\"device_id\":\"x\"}"));
        // Five messages are sent and two are rejected, which leaves three packets: the binary one,
        // the identity text and the closing text, in that order.
        client.sendTextMessage(QStringLiteral("[1,2]"));          // not an object
        // A binary frame is parsed as a serialized packet, while a text frame becomes a json
        // packet whose payload is the text unchanged.
        client.sendBinaryMessage(QByteArray("\x00\x00", 2));    // too short for a packet
        client.sendTextMessage(QStringLiteral("{\"after\":true}")); // still served after the bad ones
        QTRY_COMPARE(entry.packets.size(), std::size_t(3));
        QVERIFY(entry.packets[0] == binary);
        QCOMPARE(entry.packets[1].type, PacketType::json);
        QCOMPARE(entry.packets[1].payload, QByteArray("{\"type\":\"identity\",\"device_id\":\"x\"}"));
        QCOMPARE(entry.packets[2].payload, QByteArray("{\"after\":true}"));
        QVERIFY(log.contains(QStringLiteral("WebSocket message error: a text message must be a JSON object")));
        QVERIFY(log.contains(QStringLiteral("WebSocket message error: Invalid packet length")));

        // Closing fires the disconnect callback and removes the client from the service's count.
        client.close();
        QTRY_COMPARE(entry.disconnected, 1);
        QCOMPARE(entry.service->clientCount(), std::size_t(0));
    }

    // The session controller starts both web servers, publishes the portal's address and
    // token, and takes packets from WebSocket clients, except a key exchange.
    void controllerRunsTheWebEntries()
    {
        Sandbox sandbox;
        auto app = sandbox.container();
        app->deviceIdNotifier().initialize();
        ConnectionNotifier &connection = app->connectionNotifier();
        app->localIpNotifier();
        // The controller publishes the token asynchronously; the wait gives it up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(connection.state().authToken.has_value(), 5000);
        const QString token = *connection.state().authToken;
        QCOMPARE(token.size(), 8);
        // webAccessUrl is dereferenced here, so it must already be set once the token is.
        QVERIFY(connection.state().webAccessUrl->endsWith(QStringLiteral(":%1").arg(connection.portalPort())));
        QVERIFY(connection.webSocketPort() != 0);
        QCOMPARE(connection.portalRoot(), app->downloadPathNotifier().path());

        // The portal receives into the receive folder.
        const QString source = sandbox.path(QStringLiteral("hello.txt"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello portal");
        file.close();
        // --fail makes curl fail on an HTTP error status, so on success out holds only the success
        // body; the name query sets the file name in the receive folder.
        const ToolResult curl = runTool(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
             QStringLiteral("--data-binary"), QLatin1Char('@') + source,
             QStringLiteral("http://127.0.0.1:%1/api/upload?name=hello.txt").arg(connection.portalPort())});
        QCOMPARE(curl.out, QByteArray("Upload successful"));
        QFile landed(app->downloadPathNotifier().path() + QStringLiteral("/hello.txt"));
        QVERIFY(landed.open(QIODevice::ReadOnly));
        QCOMPARE(landed.readAll(), QByteArray("hello portal"));

        LogCapture log;
        QWebSocket client;
        // The controller's token goes in the query, which is one of the three admitted forms
        // tested above.
        QVERIFY(opens(client, QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/?token=%2").arg(connection.webSocketPort()).arg(token)))));
        QTRY_VERIFY(log.contains(QStringLiteral("ConnectionNotifier: WebSocket client connected")));
        // A key exchange from the web is dropped: the session's keys stay the TCP peer's.
        client.sendBinaryMessage(Packet{PacketType::handshake, QByteArray(32, '\x07')}.toBytes());
        QTRY_VERIFY(log.contains(QStringLiteral("Dropped a handshake packet from a WebSocket client")));
        // The controller's handshake handler never logs and the session stays insecure, which
        // shows the packet went no further than the drop.
        QVERIFY(!log.contains(QStringLiteral("Received Handshake Packet")));
        QVERIFY(!connection.isSecure());
        // Other packets take the session's own path (here: refused before any key exchange).
        client.sendBinaryMessage(Packet::fromJson({{"type", "identity"}, {"device_id", "web"}}).toBytes());
        QTRY_VERIFY(log.contains(QStringLiteral("SECURITY ALERT: Dropping unencrypted packet (json) before handshake.")));
        client.close();
        QTRY_VERIFY(log.contains(QStringLiteral("ConnectionNotifier: WebSocket client disconnected")));
        // The token itself never reaches the log.
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(token));
    }
};

// Called from the shared main in tst_servers.cpp, which ORs its result with the other suites.
int runWebSocketTest(int argc, char **argv)
{
    WebSocketTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "websocket_test.moc"
