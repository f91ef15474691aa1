/*
 * Sets whole cores against each other over loopback. Each Device owns an isolated sandbox, an
 * AppContainer and a FakeTransfer in place of the transfer controller, so tests can steer the
 * transfer state the connection layer sees and record what it passes on. Devices connect, compare
 * codes, confirm and reconnect through the real code. RawPeer speaks the wire protocol by hand to
 * play a legacy peer, an impostor, or a sender of malformed and paged messages. Tests wait with
 * QTRY macros because each side reacts on the event loop.
 */
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/security/logic/crypto.h"
#include "features/security/logic/identity_key.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "support/await_task.h"
#include "support/raw_peer.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <vector>

using namespace tarnquill;
using json = nlohmann::ordered_json;
using test::RawPeer;

namespace {

// Stands in for the transfer controller and records what reaches it.
class FakeTransfer final : public TransferControl
{
public:
    // Tests set status and waitingForContinuation to decide how the notifier treats a new peer,
    // while the vectors and the counter keep what it forwards.
    TransferStateStatus status = TransferStateStatus::idle;
    bool waitingForContinuation = false;
    std::vector<IncomingTransferRequest> requests;
    std::vector<TransferResponse> responses;
    int remoteResets = 0;

    TransferStateStatus transferStatus() const override { return status; }
    bool isWaitingForContinuationConnection() const override { return waitingForContinuation; }
    void handleIncomingRequest(const IncomingTransferRequest &request) override { requests.push_back(request); }
    void handleResponse(const TransferResponse &response) override { responses.push_back(response); }
    void handleRemoteSessionReset() override { ++remoteResets; }
};

// One whole core: its own profile, identity and listener on a free loopback port.
struct Device
{
    test::Sandbox sandbox;
    std::unique_ptr<AppContainer> container;
    FakeTransfer transfer;

    explicit Device(const QString &name)
    {
        // The name is set before config() is taken from the sandbox, so the core starts with it.
        sandbox.deviceInfo->name = name;
        const AppConfig config = sandbox.config();
        container = std::make_unique<AppContainer>(config, sandbox.platform());
        // The device id is initialised here, before any peer connects, since identity messages and
        // trust records are looked up by it.
        container->deviceIdNotifier().initialize();
        // From here on, transfer decisions and forwarded requests go to the fake.
        connection().setTransferControl(&transfer);
    }

    ConnectionNotifier &connection() { return container->connectionNotifier(); }
    const ConnectionState &state() { return connection().state(); }
    QString id() { return container->deviceIdNotifier().deviceId(); }
    quint16 port()
    {
        // The listener starts asynchronously, so this polls for up to 5 s; if the listener never
        // starts, it warns and returns 0.
        if (!QTest::qWaitFor([this] { return connection().sessionPort() != 0; }, 5000))
            qWarning("the session listener did not start within 5 s");
        return connection().sessionPort();
    }
    void connectTo(Device &other)
    {
        // Blocks only until the connect coroutine ends; the identity exchange completes later, so
        // tests wait for it with QTRY.
        test::awaitTask(connection().connectTo(QStringLiteral("127.0.0.1"), other.port()));
    }
    std::optional<TrustedDevice> trusted(Device &other)
    {
        // Empty when this device holds no trust record for the other device's id.
        return container->trustedDevicesNotifier().getDevice(other.id());
    }
};

bool hasCode(Device &d)
{
    // A code is present once an identity has arrived and disappears when the pairing is confirmed.
    return d.state().pairingCode.has_value();
}

json identityOf(const QString &id, const QString &name)
{
    // A bare identity with no identity_key or identity_sig, the form a peer without an identity
    // key sends; tests add those members when they need them.
    json identity;
    identity["type"] = "identity";
    identity["device_id"] = id.toStdString();
    identity["device_name"] = name.toStdString();
    return identity;
}

} // namespace

class ConnectionNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    // Both sides derive the same six-character code from one session, exchange names and ids, and
    // verify each other's identity keys, yet they stay unpaired until someone confirms.
    void twoDevicesMeetAndSeeTheSameCode()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a) && hasCode(b));
        QCOMPARE(a.state().pairingCode, b.state().pairingCode);
        QCOMPARE(a.state().pairingCode->size(), 6);
        QCOMPARE(a.state().connectedDeviceId, b.id());
        QCOMPARE(b.state().connectedDeviceId, a.id());
        QCOMPARE(a.state().remoteDeviceName, QStringLiteral("Beta"));
        QCOMPARE(b.state().remoteDeviceName, QStringLiteral("Alpha"));
        QCOMPARE(a.state().status, ConnectionStatus::connected);
        QVERIFY(a.state().isIdentityVerified && b.state().isIdentityVerified);
        QVERIFY(!a.state().isPaired && !b.state().isPaired);
        QVERIFY(a.connection().isSecure() && a.connection().canRegisterTrustedDevice());
    }

    void confirmingOnOneSidePairsBothAndIsRememberedNextTime()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a) && hasCode(b));
        // Confirming on Alpha alone is enough; Beta learns of it from the peer and pairs too.
        test::awaitTask(a.connection().confirmPairing());
        QVERIFY(a.state().isPaired);
        QTRY_VERIFY(b.state().isPaired);
        QVERIFY(!hasCode(a) && !hasCode(b));
        // Each side stores the other's identity key hash and name, with auto-accept off.
        QCOMPARE(a.trusted(b)->keyHash, b.container->identityKey().publicKeyHash());
        QCOMPARE(b.trusted(a)->keyHash, a.container->identityKey().publicKeyHash());
        QCOMPARE(a.trusted(b)->name, QStringLiteral("Beta"));
        QCOMPARE(a.trusted(b)->isAutoAccept, false);

        // A new connection of the same pair, with new handshake keys: recognised, no code.
        b.connection().closeActiveSocket();
        // Waiting for Alpha to see the disconnect keeps the reconnect from racing the old session.
        QTRY_COMPARE(a.state().status, ConnectionStatus::disconnected);
        b.connectTo(a);
        QTRY_VERIFY(a.state().isPaired && b.state().isPaired);
        QVERIFY(!hasCode(a) && !hasCode(b));
        QVERIFY(!a.state().errorMessage);
    }

    void confirmingBeforeTheIdentityArrivesIsRefused()
    {
        Device a(QStringLiteral("Alpha"));
        // With no peer there is nothing to confirm, so the coroutine throws std::logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, test::awaitTask(a.connection().confirmPairing()));
    }

    void aPeerWithoutAnIdentityKeyStillPairsByCode()
    {
        Device a(QStringLiteral("Alpha"));
        RawPeer legacy(a.port());
        // RawPeer completes the encrypted handshake itself and then sends only the bare identity,
        // with no identity key.
        QVERIFY(legacy.handshake());
        legacy.sendSealed(identityOf(QStringLiteral("legacy-id"), QStringLiteral("Old Phone")));
        QTRY_VERIFY(hasCode(a));
        // Without identity keys the code comes from the handshake alone, so it equals the value
        // the raw peer computes locally.
        QCOMPARE(*a.state().pairingCode, legacy.security.getVerificationCode());
        QVERIFY(!a.state().isIdentityVerified);

        // Our identity reached the legacy peer too, with the extra members it may ignore.
        QTRY_VERIFY(!legacy.messages().empty());
        const json identity = legacy.messages().front();
        QVERIFY(identity["type"] == "identity");
        QCOMPARE(QString::fromStdString(identity["device_id"].get<std::string>()), a.id());
        QVERIFY(identity.contains("identity_key") && identity.contains("identity_sig"));

        test::awaitTask(a.connection().confirmPairing());
        const auto trusted = a.container->trustedDevicesNotifier().getDevice(QStringLiteral("legacy-id"));
        QVERIFY(trusted);
        // With no identity key from the peer, the trust record holds the hex SHA-256 of the peer's
        // handshake public key.
        QCOMPARE(trusted->keyHash, QString::fromLatin1(crypto::sha256(*legacy.security.localPublicKey()).toHex()));
        // The second message the peer receives, after our identity, is the pairing response.
        QTRY_COMPARE(legacy.messages().size(), std::size_t(2));
        QVERIFY(legacy.messages().back()["type"] == "pairing_response");
    }

    // Three ways to claim Beta's id without Beta's private key: no identity key, a valid signature
    // from another key, or Beta's public key with a random 64-byte signature.
    void aClaimedTrustedIdIsNotEnough_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no identity key") << "none";
        QTest::newRow("a key of its own") << "own key";
        QTest::newRow("the trusted peer's key, unsigned") << "stolen key";
    }

    void aClaimedTrustedIdIsNotEnough()
    {
        QFETCH(QString, how);
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a));
        // Alpha first trusts the real Beta, so that the claimed id maps to a stored key hash.
        test::awaitTask(a.connection().confirmPairing());
        b.connection().closeActiveSocket();
        QTRY_COMPARE(a.state().status, ConnectionStatus::disconnected);

        // Someone else on the network claims to be the trusted Beta.
        RawPeer impostor(a.port());
        QVERIFY(impostor.handshake());
        json identity = identityOf(b.id(), QStringLiteral("Beta"));
        if (how == QLatin1String("own key")) {
            QTemporaryDir dir;
            const IdentityKey other = IdentityKey::loadOrCreate(dir.path());
            identity["identity_key"] = other.publicKey().toBase64().toStdString();
            // The signature covers the impostor's local and remote handshake keys and Beta's id,
            // so it is valid for this session, but it comes from a key Alpha never trusted.
            identity["identity_sig"] =
                other.signIdentity(*impostor.security.localPublicKey(), *impostor.security.remotePublicKey(), b.id())
                    .toBase64()
                    .toStdString();
        } else if (how == QLatin1String("stolen key")) {
            identity["identity_key"] = b.container->identityKey().publicKey().toBase64().toStdString();
            identity["identity_sig"] = crypto::randomBytes(64).toBase64().toStdString();
        }
        impostor.sendSealed(identity);
        // Every variant falls back to showing a code: the claimed id becomes the connected id, but
        // pairing is not granted.
        QTRY_VERIFY(hasCode(a));
        QVERIFY(!a.state().isPaired);
        QCOMPARE(a.state().connectedDeviceId, b.id());
        if (how == QLatin1String("own key")) {
            // A valid signature, but by another key than the one trusted under that id.
            QVERIFY(a.state().isIdentityVerified);
            QCOMPARE(a.state().errorMessage, QStringLiteral("Hardware ID changed. Please verify pairing code again."));
        } else {
            QVERIFY(!a.state().isIdentityVerified);
        }
        // Confirming now would trust the impostor's key, never silently the old one.
        QCOMPARE(a.trusted(b)->keyHash, b.container->identityKey().publicKeyHash());
    }

    void aThirdPeerIsTurnedAwayDuringATransfer()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta")), c(QStringLiteral("Gamma"));
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a) && hasCode(b));
        // Marking Alpha busy makes it refuse a new peer rather than hand over the session.
        a.transfer.status = TransferStateStatus::inProgress;

        c.connectTo(a);
        // Gamma's fake receives the refusal as a transfer response with reason receiver_busy, and
        // then Gamma is disconnected.
        QTRY_COMPARE(c.transfer.responses.size(), std::size_t(1));
        QCOMPARE(c.transfer.responses[0].accepted, false);
        QCOMPARE(c.transfer.responses[0].reason, QStringLiteral("receiver_busy"));
        QTRY_COMPARE(c.state().status, ConnectionStatus::disconnected);

        // The first session is untouched and still carries messages.
        QCOMPARE(a.state().connectedDeviceId, b.id());
        json request;
        request["type"] = "transfer_request";
        request["files"] = json::array({json{{"name", "a.txt"}, {"size", 1}}});
        request["session_id"] = "s-1";
        // Beta's request reaches Alpha's fake, which shows that the original session still routes
        // messages.
        test::awaitTask(b.connection().sendJson(request));
        QTRY_COMPARE(a.transfer.requests.size(), std::size_t(1));
        QCOMPARE(a.transfer.requests[0].sessionId, QStringLiteral("s-1"));

        // Waiting for a continuation, a new socket may take over.
        a.transfer.waitingForContinuation = true;
        c.connectTo(a);
        QTRY_COMPARE(a.state().connectedDeviceId, c.id());
    }

    void resetTellsThePeerAndListensAgain()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a) && hasCode(b));
        // Beta's reset notifies Alpha, which counts one remote reset and drops the session. Beta
        // returns to the default state and still accepts connections.
        test::awaitTask(b.connection().resetConnection());
        QTRY_COMPARE(a.transfer.remoteResets, 1);
        QTRY_COMPARE(a.state().status, ConnectionStatus::disconnected);
        QCOMPARE(b.state(), ConnectionState{});
        QVERIFY(b.connection().checkSelfReachability());

        // Reset with nobody connected: still listening, and reachable by a new peer.
        test::awaitTask(a.connection().resetConnection());
        QCOMPARE(a.state(), ConnectionState{});
        QVERIFY(a.connection().checkSelfReachability());
        b.connectTo(a);
        QTRY_VERIFY(hasCode(a));
    }

    void plaintextBeforeTheHandshakeIsDropped()
    {
        Device a(QStringLiteral("Alpha"));
        RawPeer raw(a.port());
        // No handshake is done; the socket is merely open when the plaintext identity is sent.
        QTRY_COMPARE(raw.socket.state(), QAbstractSocket::ConnectedState);
        QTest::ignoreMessage(
            QtDebugMsg, "ConnectionNotifier: SECURITY ALERT: Dropping unencrypted packet (json) before handshake.");
        raw.send(Packet::fromJson(identityOf(QStringLiteral("sneaky"), QStringLiteral("Sneaky"))));
        QTest::qWait(200);
        // The claimed id is ignored, and the connected id stays the peer's address.
        QCOMPARE(a.state().connectedDeviceId, QStringLiteral("127.0.0.1"));
        QVERIFY(!hasCode(a));
    }

    void badInputIsDroppedAndTheSessionLives()
    {
        Device a(QStringLiteral("Alpha"));
        RawPeer raw(a.port());
        QVERIFY(raw.handshake());
        // Tampered ciphertext, a sealed non-object, a sealed identity of the wrong type, and
        // a handshake of the wrong length: each is logged and dropped.
        QByteArray tampered = raw.security.encryptPayload("{\"type\":\"identity\"}");
        // Flipping the low bit of byte 20 alters the ciphertext after it was sealed.
        tampered[20] = char(tampered[20] ^ 1);
        raw.send({PacketType::json, tampered});
        raw.sendSealed(json::array({1, 2}));
        json wrongType;
        wrongType["type"] = "identity";
        // device_id is a number where a string is expected.
        wrongType["device_id"] = 42;
        raw.sendSealed(wrongType);
        // Seven bytes is the wrong length for a handshake packet.
        raw.send({PacketType::handshake, QByteArray(7, 'x')});
        QTest::qWait(200);
        QVERIFY(!hasCode(a));
        // After 200 ms none of these produced a code, and the connection is still up.
        QCOMPARE(a.state().status, ConnectionStatus::connected);

        // The session still works: a good identity goes through.
        raw.sendSealed(identityOf(QStringLiteral("good"), QStringLiteral("Good")));
        QTRY_VERIFY(hasCode(a));
    }

    void pagedOffersAreAssembled()
    {
        Device a(QStringLiteral("Alpha"));
        RawPeer raw(a.port());
        QVERIFY(raw.handshake());
        // The start message promises 3 files, but only one page with 2 arrives. A page for an
        // unknown session is ignored, and the end message delivers what was gathered.
        json start{{"type", "transfer_request_start"},
                   {"session_id", "p-1"},
                   {"total_count", 3},
                   {"sender_device_id", "raw"},
                   {"is_continuation", true}};
        json page{{"type", "transfer_request_page"},
                  {"session_id", "p-1"},
                  {"page_index", 0},
                  {"files", json::array({json{{"name", "1"}}, json{{"name", "2"}}})}};
        json stray{{"type", "transfer_request_page"}, {"session_id", "nope"}, {"files", json::array()}};
        json end{{"type", "transfer_request_end"}, {"session_id", "p-1"}};
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: Ignoring transfer_request_page for unknown session nope");
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: Paged metadata count mismatch for p-1 (2/3)");
        for (const json &m : {start, page, stray, end})
            raw.sendSealed(m);
        // Despite the count mismatch, the offer is delivered once, with the start message's
        // session, sender and continuation flag, and with no further batches pending.
        QTRY_COMPARE(a.transfer.requests.size(), std::size_t(1));
        const auto &request = a.transfer.requests[0];
        QCOMPARE(request.files.size(), std::size_t(2));
        QCOMPARE(request.sessionId, QStringLiteral("p-1"));
        QCOMPARE(request.senderDeviceId, QStringLiteral("raw"));
        QVERIFY(request.isContinuation);
        QVERIFY(!request.hasMoreBatches);
    }

    void webAccessHost_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("host");
        // Without addresses the host falls back to localhost. A loopback address is used only when
        // nothing else is listed; otherwise, in each row here, the first other address is chosen.
        QTest::newRow("none") << QStringList{} << "localhost";
        QTest::newRow("loopback first") << QStringList{"127.0.0.1", "192.168.1.20"} << "192.168.1.20";
        QTest::newRow("only loopback") << QStringList{"::1"} << "::1";
        QTest::newRow("private") << QStringList{"10.0.0.5", "172.16.0.2"} << "10.0.0.5";
    }

    void webAccessHost()
    {
        QFETCH(QStringList, addresses);
        // QTEST compares the result with the row's host column.
        QTEST(ConnectionNotifier::webAccessHost(addresses), "host");
    }

    void tokensAreEightRandomCharacters()
    {
        QSet<QString> seen;
        const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{8}$"));
        // All 500 draws must be eight alphanumerics and distinct. With 62^8 ≈ 2.2 × 10^14 possible
        // tokens, the chance of an accidental repeat is about 6 × 10^-10.
        for (int i = 0; i < 500; ++i) {
            const QString token = ConnectionNotifier::generateToken();
            QVERIFY2(form.match(token).hasMatch(), qPrintable(token));
            seen.insert(token);
        }
        QCOMPARE(seen.size(), 500);
    }
};

// Runs this suite and returns the qExec status, which is zero when every test passed.
int runConnectionNotifierTest(int argc, char **argv)
{
    ConnectionNotifierTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "connection_notifier_test.moc"
