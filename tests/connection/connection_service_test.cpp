/*
 * Runs real ConnectionService instances on loopback ports and checks what they report through
 * their callbacks. Each Endpoint starts a listening service and counts connects, disconnects,
 * decoded packets and error strings. A test connects one endpoint to another with an awaited
 * connect. It then drives traffic and waits with QTRY macros, because accepting and delivery
 * happen later on the event loop. Raw QTcpSocket and QTcpServer peers are used where a test needs
 * hand-built frames, a refusing port or a third client.
 */
#include "features/connection/logic/connection_service.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

using namespace tarnquill;

namespace {

// One ConnectionService on a free loopback port, recording what it reports.
struct Endpoint
{
    // Filled by onPacket in arrival order, so index checks also check ordering.
    std::vector<Packet> packets;
    QStringList errors;
    int connects = 0;
    int disconnects = 0;
    // Returned from the isBusy callback; setting it true after the first peer connects makes the
    // service refuse further peers with a busy answer.
    bool busy = false;
    std::unique_ptr<ConnectionService> service;

    // Port 0 lets the OS pick a free port, read back through serverPort(); passing another
    // endpoint's port forces a listen clash. The callbacks capture this, so an Endpoint must stay
    // where it is while its service can still call back.
    explicit Endpoint(quint16 port = 0)
    {
        ConnectionService::Callbacks callbacks;
        callbacks.onConnected = [this](QTcpSocket *) { ++connects; };
        callbacks.onPacket = [this](const Packet &p) { packets.push_back(p); };
        callbacks.onDisconnected = [this] { ++disconnects; };
        callbacks.onError = [this](const QString &e) { errors.append(e); };
        callbacks.isBusy = [this] { return busy; };
        service = std::make_unique<ConnectionService>(port, callbacks, QHostAddress::LocalHost);
        service->startServer();
    }

    quint16 port() const { return service->serverPort(); }

    // awaitTask blocks until the connect coroutine ends, so the caller's own connect count is
    // already updated afterwards; a failed connect throws out of here.
    void connectTo(Endpoint &other) { test::awaitTask(service->connectTo(QStringLiteral("127.0.0.1"), other.port())); }
};

// Builds the exact bytes the service should write, so raw-socket reads can be compared byte for
// byte.
QByteArray frame(PacketType type, const QByteArray &payload)
{
    return Packet{type, payload}.toBytes();
}

} // namespace

class ConnectionServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void packetsFlowBothWaysInOrder()
    {
        Endpoint a, b;
        QVERIFY(a.service->checkSelfReachability());
        b.connectTo(a);
        // b's connect finished synchronously, but a accepts on a later event-loop turn, hence QTRY
        // for a and a plain compare for b.
        QTRY_COMPARE(a.connects, 1);
        QCOMPARE(b.connects, 1);

        // Over 5 MiB yet below the 10485760-byte limit implied by the 10485761 error text in
        // another test, so the receiver must reassemble it from many reads.
        const QByteArray big(5 * 1024 * 1024 + 3, 'q');
        b.service->sendPacket({PacketType::handshake, QByteArray(32, 'k')});
        b.service->sendPacket({PacketType::json, "{\"n\":1}"});
        // Only the last send is awaited; the two earlier unawaited sends must still arrive first
        // and in order.
        test::awaitTask(b.service->sendPacketAndFlush({PacketType::binary, big}));
        QTRY_COMPARE(a.packets.size(), std::size_t(3));
        QCOMPARE(a.packets[0].type, PacketType::handshake);
        QCOMPARE(a.packets[1].payload, QByteArray("{\"n\":1}"));
        QCOMPARE(a.packets[2].payload, big);

        a.service->sendPacket({PacketType::json, "{\"back\":true}"});
        QTRY_COMPARE(b.packets.size(), std::size_t(1));
        QCOMPARE(b.packets[0].payload, QByteArray("{\"back\":true}"));
    }

    void aBusyServiceAnswersASecondPeerAndKeepsTheFirst()
    {
        Endpoint a, b;
        b.connectTo(a);
        QTRY_COMPARE(a.connects, 1);
        a.busy = true;

        QTcpSocket third;
        QByteArray answer;
        connect(&third, &QIODevice::readyRead, this, [&] { answer += third.readAll(); });
        QSignalSpy gone(&third, &QAbstractSocket::disconnected);
        // The busy service writes one refusal frame to this third peer and closes it. Bytes are
        // gathered in readyRead and again after the disconnect, since the last chunk may still be
        // unread when the close is seen.
        third.connectToHost(QHostAddress::LocalHost, a.port());
        QTRY_COMPARE(gone.count(), 1);
        answer += third.readAll();
        QCOMPARE(answer, frame(PacketType::json,
                               "{\"type\":\"transfer_response\",\"accepted\":false,\"reason\":\"receiver_busy\"}"));
        // The refused peer is never reported as a connection, and the existing session with b
        // still carries packets.
        QCOMPARE(a.connects, 1);

        b.service->sendPacket({PacketType::json, "{\"still\":\"here\"}"});
        QTRY_COMPARE(a.packets.size(), std::size_t(1));
        QCOMPARE(b.disconnects, 0);
    }

    void withoutATransferANewPeerTakesOver()
    {
        Endpoint a, b, c;
        b.connectTo(a);
        QTRY_COMPARE(a.connects, 1);
        c.connectTo(a);
        QTRY_COMPARE(a.connects, 2);
        QTRY_COMPARE(b.disconnects, 1); // b sees its socket closed
        QCOMPARE(a.disconnects, 0);     // a replaced it without reporting a disconnect

        c.service->sendPacket({PacketType::json, "{\"from\":\"c\"}"});
        QTRY_COMPARE(a.packets.size(), std::size_t(1));
    }

    void aRefusedConnectionGivesTheFirewallMessage()
    {
        // The probe frees its port when it leaves scope, so a connect to closedPort is refused.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        Endpoint a;
        try {
            test::awaitTask(a.service->connectTo(QStringLiteral("127.0.0.1"), closedPort));
            QFAIL("nothing listens there");
        } catch (const ConnectionError &e) {
            // The same text is thrown to the caller and also reported once through onError.
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromLatin1(ConnectionService::firewallMessage));
        }
        QCOMPARE(a.errors, QStringList{QString::fromLatin1(ConnectionService::firewallMessage)});
        QVERIFY(!a.service->activeSocket());
    }

    void anOversizeFrameClosesOnlyThatSocket()
    {
        Endpoint a;
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, a.port());
        QTRY_COMPARE(raw.state(), QAbstractSocket::ConnectedState);
        // Sends only the 5-byte header announcing max+1 bytes; the service must reject it from the
        // header alone, without waiting for a payload.
        QByteArray header(5, Qt::Uninitialized);
        Packet::writeHeader(header.data(), PacketType::binary, Packet::maxPayloadSize + 1);
        raw.write(header);
        raw.flush();
        QTRY_COMPARE(a.errors, QStringList{QStringLiteral("Packet size exceeds limit: 10485761 bytes")});
        QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
        // The bad socket is dropped, but the listener keeps running.
        QVERIFY(!a.service->activeSocket());

        Endpoint b;
        b.connectTo(a); // the listener still serves the next peer
        QTRY_COMPARE(a.connects, 2);
    }

    void aRemoteCloseDeliversWhatWasSentFirst()
    {
        Endpoint a;
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, a.port());
        QTRY_COMPARE(raw.state(), QAbstractSocket::ConnectedState);
        // The frame is written and then the connection is closed. The service must decode what was
        // buffered before reporting the disconnect, and it must not report an error.
        raw.write(frame(PacketType::json, "{\"last\":\"words\"}"));
        raw.disconnectFromHost();
        QTRY_COMPARE(a.disconnects, 1);
        QCOMPARE(a.packets.size(), std::size_t(1));
        QVERIFY(a.errors.isEmpty());
        QVERIFY(!a.service->activeSocket());
    }

    void transferModeRoutesPacketsToThePausableStream()
    {
        Endpoint a, b;
        b.connectTo(a);
        QTRY_COMPARE(a.connects, 1);

        // Transfer mode without a stream: packets still reach the controller.
        a.service->setTransferMode(true);
        // No stream exists yet, so this packet still goes to onPacket.
        b.service->sendPacket({PacketType::binary, "early"});
        QTRY_COMPARE(a.packets.size(), std::size_t(1));

        // From here, packets arriving in transfer mode go to the stream's packetReceived instead
        // of the controller.
        auto stream = a.service->prepareTransferPacketStream();
        std::vector<Packet> streamed;
        connect(stream.get(), &TransferPacketStream::packetReceived, this,
                [&](const Packet &p) { streamed.push_back(p); });
        stream->pause();

        // 64 MiB behind a paused stream: nothing is delivered and the reader's memory stays
        // bounded; the rest waits in the kernel buffers and in the sender. (More than the
        // kernel can hold: loopback receive buffers grow to 32 MiB on some machines.)
        const int count = 64;
        for (int i = 0; i < count; ++i)
            b.service->sendPacket({PacketType::binary, QByteArray(1024 * 1024, char('a' + i))});
        // A fixed wait, because the check is that nothing happens.
        QTest::qWait(500);
        QCOMPARE(streamed.size(), std::size_t(0));
        // Staying within readBufferLimit shows the reader stopped pulling from the socket while
        // paused.
        QVERIFY2(a.service->activeSocket()->bytesAvailable() <= ConnectionService::readBufferLimit,
                 qPrintable(QString::number(a.service->activeSocket()->bytesAvailable())));
        // Data still queued on the sender shows the back-pressure reached the other end.
        QVERIFY(b.service->activeSocket()->bytesToWrite() > 0);

        stream->resume();
        // Generous timeout for 64 MiB over loopback once reading resumes.
        QTRY_COMPARE_WITH_TIMEOUT(streamed.size(), std::size_t(count), 10000);
        for (int i = 0; i < count; ++i)
            QCOMPARE(streamed[i].payload.at(0), char('a' + i));
        // Streamed packets never also reach the controller.
        QCOMPARE(a.packets.size(), std::size_t(1));

        // Turning transfer mode off while paused closes the stream; packets go back to the
        // controller.
        QSignalSpy closed(stream.get(), &TransferPacketStream::closed);
        stream->pause();
        b.service->sendPacket({PacketType::json, "{\"after\":1}"});
        QTest::qWait(100);
        // Closed is checked without QTRY: turning transfer mode off emits it synchronously, and
        // the paused JSON packet is then delivered to onPacket.
        a.service->setTransferMode(false);
        QCOMPARE(closed.count(), 1);
        QTRY_COMPARE(a.packets.size(), std::size_t(2));
        QCOMPARE(a.packets[1].payload, QByteArray("{\"after\":1}"));
    }

    void aTakenPortLeavesTheServiceUnreachable()
    {
        Endpoint first;
        // The service logs its listen failure at debug level; ignoreMessage marks that line as
        // expected output.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ConnectionService: Server error: ")));
        // Binding to a port that is already taken fails. Second reports one error and is
        // unreachable, while first keeps listening.
        Endpoint second(first.port());
        QVERIFY(!second.service->checkSelfReachability());
        QCOMPARE(second.errors.size(), 1);
        QVERIFY(first.service->checkSelfReachability());
    }

    void stopClosesTheSessionWithoutReportingIt()
    {
        Endpoint a, b;
        b.connectTo(a);
        QTRY_COMPARE(a.connects, 1);
        // stop() shuts the listener and the session; the peer sees the close, but a reports no
        // disconnect of its own.
        a.service->stop();
        QVERIFY(!a.service->checkSelfReachability());
        QTRY_COMPARE(b.disconnects, 1);
        QCOMPARE(a.disconnects, 0);
        test::awaitTask(a.service->sendPacketAndFlush({PacketType::json, "{}"})); // no socket: completes at once
    }
};

// Entry point called from main in tst_connection.cpp, which shares one QCoreApplication across all
// test classes.
int runConnectionServiceTest(int argc, char **argv)
{
    ConnectionServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "connection_service_test.moc"
