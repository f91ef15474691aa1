/*
 * Runs the device-to-device session: a TCP listener whose callbacks drive the key exchange, the
 * identity exchange and pairing, plus a WebSocket entry and an HTTP portal that share one
 * generated token. Each inbound packet, from TCP or WebSocket, passes through _handlePacket, which
 * lets only a plaintext busy reply or a handshake through until the channel is secure, then
 * decrypts and hands JSON messages to _handleProtocolMessage. Every change to the published
 * ConnectionState goes through _update, which copies the current state, edits the copy and
 * publishes it whole. A new socket, a disconnect, an error or a reset clears the secure channel
 * and the peer's fields, so nothing from one peer reaches the next. Coroutines hold a QPointer to
 * the notifier and stop after any await once it is gone.
 */
#include "features/connection/providers/connection_notifier.h"

#include "core/log.h"
#include "core/signal_waiter.h"
#include "features/connection/logic/control_messages.h"
#include "features/connection/logic/websocket_service.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/security/logic/crypto.h"
#include "features/security/logic/identity_key.h"
#include "features/transfer/logic/http_server_service.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace tarnquill {

namespace {

using json = nlohmann::ordered_json;

// Tags every line from this file with one source name so the log can be filtered by it.
void log(const QString &message)
{
    logLine(QStringLiteral("ConnectionNotifier"), message);
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

} // namespace

// The ConnectionState passed to Notifier is the all-default state: disconnected, with no peer, no
// pairing and no web address.
ConnectionNotifier::ConnectionNotifier(Dependencies dependencies, QObject *parent)
    : Notifier(ConnectionState{}, parent), _deps(dependencies)
{
    // The servers start right after the holder is made, not inside whoever first read it.
    QTimer::singleShot(0, this, &ConnectionNotifier::_start);
}

// Each service is stopped explicitly before its unique_ptr member destroys it.
ConnectionNotifier::~ConnectionNotifier()
{
    if (_connectionService)
        _connectionService->stop();
    if (_webSocketService)
        _webSocketService->stop();
    if (_webPortalServer)
        _webPortalServer->stop();
}

// connectTo may already have created the TCP service before this deferred start runs, so it is
// only created here when missing; the web servers are always started.
void ConnectionNotifier::_start()
{
    if (!_connectionService)
        _startTcpServer();
    _startWebServers();
}

// Any earlier service is stopped before being replaced, so that two listeners never hold the
// session port. listenerStarted is emitted only when the self-reachability check passes, not
// merely after startServer returns.
void ConnectionNotifier::_startTcpServer()
{
    ConnectionService::Callbacks callbacks;
    callbacks.onConnected = [this](QTcpSocket *socket) { _onConnected(socket); };
    callbacks.onPacket = [this](const Packet &packet) { _handlePacket(packet); };
    callbacks.onDisconnected = [this] { _onDisconnected(); };
    callbacks.onError = [this](const QString &error) { _onError(error); };
    callbacks.isBusy = [this] { return _isTransferBusy(); };
    if (_connectionService)
        _connectionService->stop();
    _connectionService =
        std::make_unique<ConnectionService>(_deps.sessionPort, std::move(callbacks), _deps.listenAddress);
    _connectionService->startServer();
    if (_connectionService->checkSelfReachability())
        emit listenerStarted();
}

void ConnectionNotifier::_startWebServers()
{
    _startWsServer();
    _startHttpServer();
}

// The token source reads _webPortalToken each time it is called, so it sees the token that
// _startHttpServer generates after this server has started; until then it yields nullopt.
void ConnectionNotifier::_startWsServer()
{
    WebSocketService::Callbacks callbacks;
    callbacks.onClientConnected = [](QWebSocket *) { log(QStringLiteral("WebSocket client connected")); };
    callbacks.onClientDisconnected = [](QWebSocket *) { log(QStringLiteral("WebSocket client disconnected")); };
    callbacks.onPacket = [this](const Packet &packet, QWebSocket *) { _handleWebSocketPacket(packet); };
    _webSocketService = std::make_unique<WebSocketService>(
        _deps.webSocketPort, [this] { return _webPortalToken; }, std::move(callbacks), _deps.listenAddress);
    // A WebSocket bind failure is swallowed so the HTTP portal still starts and the TCP session
    // keeps running.
    try {
        _webSocketService->startServer();
    } catch (const std::exception &) {
        // Logged by the service; the session goes on without this entry.
    }
}

// The token is generated and stored before the portal is built, so if construction or start throws
// afterwards, the WebSocket entry still holds a token and webAccessUrl is not published.
void ConnectionNotifier::_startHttpServer()
{
    try {
        PortalSettings settings;
        settings.rootPath = _deps.downloadPath.ensureAvailablePath();
        settings.deviceName = _deps.deviceName.state().valueOr(QStringLiteral("Device"));
        settings.fontStylesheetUrl = _deps.portalFontUrl;
        _webPortalToken = generateToken();
        settings.authToken = *_webPortalToken;
        log(QStringLiteral("Generated HTTP Auth Token: ") + maskSecret(*_webPortalToken));
        _webPortalServer = std::make_unique<HttpServerService>(settings, _deps.portalPort, _deps.listenAddress);
        _webPortalServer->start();
        _updateWebAccessUrl();
    } catch (const std::exception &e) {
        log(QStringLiteral("HTTP Server error: ") + what(e));
    }
}

// Only handshakes are refused here; every other WebSocket packet still has to pass the same
// secure-channel and decryption checks in _handlePacket as a TCP packet.
void ConnectionNotifier::_handleWebSocketPacket(const Packet &packet)
{
    // The session's keys belong to its TCP peer alone: a web client may not start a key
    // exchange or replace them.
    if (packet.type == PacketType::handshake) {
        log(QStringLiteral("Dropped a handshake packet from a WebSocket client"));
        return;
    }
    _handlePacket(packet);
}

// Each of the three accessors returns 0 or an empty string while its server object has not been
// created.
quint16 ConnectionNotifier::portalPort() const
{
    return _webPortalServer ? _webPortalServer->serverPort() : 0;
}

quint16 ConnectionNotifier::webSocketPort() const
{
    return _webSocketService ? _webSocketService->serverPort() : 0;
}

QString ConnectionNotifier::portalRoot() const
{
    return _webPortalServer ? _webPortalServer->settings().rootPath : QString();
}

// Without a transfer controller, or while it is waiting for a continuation connection, this always
// reports not busy; otherwise the controller's transfer status decides.
bool ConnectionNotifier::_isTransferBusy() const
{
    if (!_transfer || _transfer->isWaitingForContinuationConnection())
        return false;
    return isActiveTransferStatus(_transfer->transferStatus());
}

// Resets every peer-specific field but leaves status, errorMessage, webAccessUrl and authToken to
// the caller.
void ConnectionNotifier::_clearPeer(ConnectionState &next) const
{
    next.connectedDeviceId.reset();
    next.remoteDeviceName.reset();
    next.pairingCode.reset();
    next.isPaired = false;
    next.isIdentityVerified = false;
}

// Both the session keys and the trusted-store hash derived from them are dropped together, so
// _peerKeyHash never outlives the keys it came from.
void ConnectionNotifier::_resetSecureChannel()
{
    _security.reset();
    _peerKeyHash.reset();
}

void ConnectionNotifier::_onConnected(QTcpSocket *socket)
{
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    const QString address = isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString();
    log(QStringLiteral("TCP Server accepted connection from ") + address);
    // A new socket is a new peer: nothing of the previous one (its keys, its pairing)
    // carries over.
    _resetSecureChannel();
    // Half-collected paged requests belong to the previous peer, so they are discarded together
    // with its keys.
    _pendingPagedRequests.clear();
    _update([&](ConnectionState &next) {
        _clearPeer(next);
        next.status = ConnectionStatus::connected;
        next.connectedDeviceId = address;
        next.errorMessage.reset();
    });
    // The local public key goes out as soon as the socket is up, so each side sends its handshake
    // without waiting for the other.
    _sendHandshake();
}

void ConnectionNotifier::_onDisconnected()
{
    log(QStringLiteral("TCP Connection closed"));
    _resetSecureChannel();
    setTransferMode(false);
    _update([&](ConnectionState &next) {
        _clearPeer(next);
        next.status = ConnectionStatus::disconnected;
    });
}

void ConnectionNotifier::_onError(const QString &error)
{
    log(QStringLiteral("TCP Socket error: ") + error);
    _resetSecureChannel();
    setTransferMode(false);
    _update([&](ConnectionState &next) {
        _clearPeer(next);
        next.status = ConnectionStatus::error;
        next.errorMessage = error;
    });
}

// A handshake failure is only logged: the socket stays open but unsecured, so _handlePacket drops
// everything except a handshake or a busy reply.
void ConnectionNotifier::_sendHandshake()
{
    try {
        const QByteArray publicKey = _security.initializeHandshake();
        _connectionService->sendPacket({PacketType::handshake, publicKey});
        log(QStringLiteral("Sent Handshake Public Key"));
    } catch (const std::exception &e) {
        log(QStringLiteral("Error sending handshake: ") + what(e));
    }
}

// On success the status is left at connecting here; only a thrown connection failure is written
// into the state, and only while the notifier still exists after the await.
QCoro::Task<void> ConnectionNotifier::connectTo(QString host, quint16 port)
{
    QPointer<ConnectionNotifier> self(this);
    _update([](ConnectionState &next) { next.status = ConnectionStatus::connecting; });
    // An open socket is closed and its keys dropped before dialing, so the new peer never inherits
    // the old session's encryption.
    if (_connectionService && _connectionService->activeSocket()) {
        _connectionService->closeSocket();
        _resetSecureChannel();
    }
    if (!_connectionService)
        _startTcpServer();
    try {
        co_await _connectionService->connectTo(host, port);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _update([&](ConnectionState &next) {
            next.status = ConnectionStatus::error;
            next.errorMessage = QStringLiteral("Failed to connect: Exception: ") + what(e);
        });
    }
}

// Before the handshake completes the object goes out as plain JSON; afterwards it is encrypted.
// With no TCP service the coroutine finishes without sending anything.
QCoro::Task<void> ConnectionNotifier::sendJson(nlohmann::ordered_json object)
{
    if (!_connectionService)
        co_return;
    const std::string text = object.dump();
    QByteArray payload(text.data(), qsizetype(text.size()));
    if (_security.isSecure())
        payload = _security.encryptPayload(payload);
    // A named packet, not a braced temporary: GCC 12 destroys aggregate temporaries inside a
    // co_await expression twice.
    Packet packet{PacketType::json, std::move(payload)};
    co_await _connectionService->sendPacketAndFlush(std::move(packet));
}

// In transfer mode, binary packets are dropped here and never decrypted or logged.
void ConnectionNotifier::_handlePacket(const Packet &packet)
{
    if (_isTransferMode && packet.type == PacketType::binary)
        return;
    if (!_security.isSecure()) {
        if (_handlePlainBusyResponse(packet))
            return;
        if (packet.type != PacketType::handshake) {
            log(QStringLiteral("SECURITY ALERT: Dropping unencrypted packet (%1) before handshake.")
                    .arg(packetTypeName(packet.type)));
            return;
        }
    }
    // A successful handshake resets _peerKeyHash, because any earlier hash came from keys that no
    // longer apply, and then sends this side's identity. _sendIdentity is started without being
    // awaited.
    if (packet.type == PacketType::handshake) {
        log(QStringLiteral("Received Handshake Packet"));
        try {
            _security.finalizeHandshake(packet.payload);
            _peerKeyHash.reset();
            log(QStringLiteral("Handshake Finalized. Secure Session Active."));
        } catch (const std::exception &e) {
            log(QStringLiteral("Handshake Failed: ") + what(e));
            return;
        }
        _sendIdentity();
        return;
    }

    // Every non-handshake packet reaching this point is decrypted first, so a binary packet that
    // fails to decrypt is reported as a payload error rather than ignored.
    QByteArray opened;
    try {
        opened = _security.decryptPayload(packet.payload);
    } catch (const std::exception &e) {
        log(QStringLiteral("Error handling packet payload: ") + what(e));
        return;
    }
    if (packet.type != PacketType::json) {
        log(QStringLiteral("Ignored BINARY packet (Length: %1).").arg(opened.size()));
        return;
    }
    // Exceptions thrown by _handleProtocolMessage branches that have no try of their own, such as
    // transfer_request_start or transfer_response, are caught and logged by this handler.
    try {
        const json message = control::parseMessage(opened);
        // While transfer mode is on, the per-file transfer messages are dropped instead of being
        // dispatched.
        if (_isTransferMode) {
            const auto type = control::text(message, "type");
            if (type == QLatin1String("file_transfer_v1") || type == QLatin1String("file_complete_ack") ||
                type == QLatin1String("transfer_complete"))
                return;
        }
        _handleProtocolMessage(message);
    } catch (const std::exception &e) {
        log(QStringLiteral("Error parsing JSON payload: ") + what(e));
    }
}

// A receiver_busy reply is the only message accepted without encryption. It becomes a refused
// TransferResponse whose reason is receiver_busy.
bool ConnectionNotifier::_handlePlainBusyResponse(const Packet &packet)
{
    if (!control::isPlainBusyResponse(packet))
        return false;
    log(QStringLiteral("Received plaintext receiver_busy response"));
    if (_transfer)
        _transfer->handleResponse({false, std::nullopt, std::nullopt, QStringLiteral("receiver_busy")});
    return true;
}

// The signature is added only when both handshake keys exist. It covers this side's key, then the
// peer's key, then the device id, matching the peer-first order _handleIdentity uses when
// verifying what it receives.
QCoro::Task<void> ConnectionNotifier::_sendIdentity()
{
    QPointer<ConnectionNotifier> self(this);
    const QString id = _deps.deviceId.deviceId();
    const QString name = _deps.deviceName.nameOrUnknown();
    json identity;
    identity["type"] = "identity";
    identity["device_id"] = toStd(id);
    identity["device_name"] = toStd(name);
    try {
        const auto own = _security.localPublicKey();
        const auto peer = _security.remotePublicKey();
        if (own && peer) {
            identity["identity_key"] = _deps.identity.publicKey().toBase64().toStdString();
            identity["identity_sig"] = _deps.identity.signIdentity(*own, *peer, id).toBase64().toStdString();
        }
        // Any failure to sign or send is logged and not rethrown. Because nothing awaits this
        // task, an exception would otherwise have no caller to reach.
        co_await sendJson(identity);
        if (self)
            log(QStringLiteral("Sent Identity (ID: %1, Name: %2)").arg(id, name));
    } catch (const std::exception &e) {
        if (self)
            log(QStringLiteral("Error sending identity: ") + what(e));
    }
}

void ConnectionNotifier::_handleProtocolMessage(const nlohmann::ordered_json &message)
{
    const QString type = control::text(message, "type").value_or(QString());
    log(QStringLiteral("Incoming Protocol Message -> ") + type);

    // A transfer_request is forwarded whatever the pairing state; only a log line notes an
    // unpaired sender.
    if (type == QLatin1String("transfer_request")) {
        if (!state().isPaired)
            log(QStringLiteral("Received transfer_request from an unpaired device. Holding it until pairing is "
                               "accepted."));
        try {
            IncomingTransferRequest request = control::readRequestMembers(message);
            request.files = control::readFiles(message);
            if (_transfer)
                _transfer->handleIncomingRequest(request);
        } catch (const std::exception &e) {
            log(QStringLiteral("Error processing transfer_request: ") + what(e));
        }
    } else if (type == QLatin1String("transfer_request_start")) {
        // A missing session_id is replaced with a fresh token so the request can still be tracked.
        // A second start with an existing id replaces that pending request through
        // insert_or_assign.
        PagedTransferRequest paged;
        paged.request = control::readRequestMembers(message);
        paged.sessionId = paged.request.sessionId.value_or(generateToken());
        paged.request.sessionId = paged.sessionId;
        paged.totalCount = control::count(message, "total_count");
        const QString id = paged.sessionId;
        _pendingPagedRequests.insert_or_assign(id, std::move(paged));
        log(QStringLiteral("Started paged transfer_request ") + id);
    } else if (type == QLatin1String("transfer_request_page")) {
        try {
            const QString id = control::text(message, "session_id").value_or(QString());
            const auto it = _pendingPagedRequests.find(id);
            if (it == _pendingPagedRequests.end()) {
                log(QStringLiteral("Ignoring transfer_request_page for unknown session ") + id);
                return;
            }
            // Pages append in arrival order; a page for an id that was never started, or was
            // already ended, is ignored.
            for (const auto &file : control::readFiles(message))
                it->second.request.files.push_back(file);
        } catch (const std::exception &e) {
            log(QStringLiteral("Error processing transfer_request_page: ") + what(e));
        }
    } else if (type == QLatin1String("transfer_request_end")) {
        const QString id = control::text(message, "session_id").value_or(QString());
        const auto it = _pendingPagedRequests.find(id);
        if (it == _pendingPagedRequests.end()) {
            log(QStringLiteral("Ignoring transfer_request_end for unknown session ") + id);
            return;
        }
        // The entry is removed before the request is forwarded, so a repeated end for the same id
        // is ignored. A total_count of 0 skips the check. With total_count 5 and 3 files
        // collected, the log reads 3/5 and the request is still forwarded.
        PagedTransferRequest paged = std::move(it->second);
        _pendingPagedRequests.erase(it);
        const qint64 collected = qint64(paged.request.files.size());
        if (paged.totalCount != 0 && paged.totalCount != collected)
            log(QStringLiteral("Paged metadata count mismatch for %1 (%2/%3)")
                    .arg(id)
                    .arg(collected)
                    .arg(paged.totalCount));
        if (_transfer)
            _transfer->handleIncomingRequest(paged.request);
    } else if (type == QLatin1String("transfer_response")) {
        const TransferResponse response = control::readTransferResponse(message);
        if (_transfer)
            _transfer->handleResponse(response);
    } else if (type == QLatin1String("session_reset")) {
        if (_transfer)
            _transfer->handleRemoteSessionReset();
    } else if (type == QLatin1String("identity")) {
        _handleIdentity(message);
    } else if (type == QLatin1String("pairing_response")) {
        _handlePairingResponse(message);
    }
}

// A message that readIdentity cannot read is silently ignored and leaves the state unchanged.
void ConnectionNotifier::_handleIdentity(const nlohmann::ordered_json &message)
{
    const auto identity = control::readIdentity(message);
    if (!identity)
        return;
    const std::optional<QString> id = identity->deviceId;
    const QString &name = identity->deviceName;
    log(QStringLiteral("Received Identity from %1 (%2)").arg(name, *id));

    // With the peer's long-lived identity key and its signature over both of this session's
    // handshake keys, the trusted store can recognise the peer on every later connection.
    const auto &key = identity->identityKey;
    const auto &signature = identity->identitySignature;
    bool verified = false;
    bool forged = false;
    QString keyHash;
    // If only one of key and signature is present, verified stays false and forged becomes true.
    // An identity that carries neither counts as neither verified nor forged.
    if (key || signature) {
        const QByteArray keyBytes = QByteArray::fromBase64(key.value_or(QString()).toLatin1());
        const QByteArray signatureBytes = QByteArray::fromBase64(signature.value_or(QString()).toLatin1());
        const auto own = _security.localPublicKey();
        const auto peer = _security.remotePublicKey();
        verified =
            key && signature && own && peer && IdentityKey::verifyIdentity(keyBytes, signatureBytes, *peer, *own, *id);
        forged = !verified;
        if (verified)
            keyHash = IdentityKey::hashOf(keyBytes);
    }
    // Without a verified identity key, the hash of this session's remote handshake key identifies
    // the peer instead.
    if (!verified)
        keyHash = _security.getRemotePublicKeyHash();
    // This hash is what confirmPairing and an accepted pairing_response later store for the peer.
    _peerKeyHash = keyHash;

    // A forged identity skips the trusted store lookup entirely, so it goes down the new-device
    // path and must confirm a pairing code.
    const auto trusted = forged ? std::nullopt : _deps.trustedDevices.getDevice(*id);
    if (forged)
        log(QStringLiteral("SECURITY ALERT - Identity signature of %1 does not verify; treating it as a new device.")
                .arg(*id));
    // Pairing is skipped only when a stored device has the same id and exactly the same key hash.
    if (trusted && trusted->keyHash == keyHash) {
        _update([&](ConnectionState &next) {
            next.connectedDeviceId = *id;
            next.remoteDeviceName = name;
            next.isPaired = true;
            next.isIdentityVerified = verified;
            next.pairingCode.reset();
        });
        log(QStringLiteral("Device %1 verified via hardware key hash.").arg(*id));
        return;
    }
    // A known id whose stored hash differs gets the pairing code plus an error message; an unknown
    // id gets only the code.
    const QString code = _security.getVerificationCode();
    if (trusted)
        log(QStringLiteral("SECURITY ALERT - Device %1 hardware key mismatch!").arg(*id));
    _update([&](ConnectionState &next) {
        next.connectedDeviceId = *id;
        next.remoteDeviceName = name;
        next.isPaired = false;
        next.isIdentityVerified = verified;
        next.pairingCode = code;
        if (trusted)
            next.errorMessage = QStringLiteral("Hardware ID changed. Please verify pairing code again.");
    });
    if (!trusted)
        log(QStringLiteral("New device. Showing Pairing Code"));
}

// Callers must ensure connectedDeviceId is set. The device is stored under its current id and name
// with the key hash it proved in this session.
void ConnectionNotifier::_trustPeer(const QString &keyHash)
{
    const QString id = *state().connectedDeviceId;
    const QString name = state().remoteDeviceName.value_or(QLatin1String(unknownDeviceName));
    _deps.trustedDevices.addDevice(TrustedDevice{id, name, keyHash, false, QDateTime::currentDateTime()});
    log(QStringLiteral("Trusted device saved: %1 (%2)").arg(name, id));
}

// The device is saved as trusted before the acceptance is sent, so it stays trusted even if
// sending fails or the notifier goes away during the await.
QCoro::Task<void> ConnectionNotifier::confirmPairing()
{
    if (!state().connectedDeviceId || !_peerKeyHash)
        throw std::logic_error("Remote identity is not ready yet.");
    QPointer<ConnectionNotifier> self(this);
    _trustPeer(*_peerKeyHash);
    json response;
    response["type"] = "pairing_response";
    response["accepted"] = true;
    co_await sendJson(response);
    if (!self)
        co_return;
    _update([](ConnectionState &next) {
        next.isPaired = true;
        next.pairingCode.reset();
    });
    log(QStringLiteral("Pairing confirmed. Notification sent."));
}

// The message takes effect only when accepted is the JSON value true and a pairing code is
// currently shown, so a repeat that arrives after the code is cleared does nothing.
void ConnectionNotifier::_handlePairingResponse(const nlohmann::ordered_json &message)
{
    const auto accepted = message.find("accepted");
    if (accepted == message.end() || *accepted != true || !state().pairingCode)
        return;
    log(QStringLiteral("Remote side accepted pairing. Clearing code."));
    // When the device cannot be saved, the session is still marked paired; it is not remembered
    // for later connections.
    if (state().connectedDeviceId && _peerKeyHash) {
        try {
            _trustPeer(*_peerKeyHash);
        } catch (const std::exception &e) {
            log(QStringLiteral("Could not save the trusted device: ") + what(e));
        }
    }
    _update([](ConnectionState &next) {
        next.isPaired = true;
        next.pairingCode.reset();
    });
}

// Fire-and-forget: self is passed as a parameter so it lives in the coroutine frame, whereas a
// lambda capture would end with the temporary lambda object. A failed restart is only logged.
void ConnectionNotifier::disconnect()
{
    [](QPointer<ConnectionNotifier> self) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->resetConnection();
        } catch (const std::exception &e) {
            log(QStringLiteral("Reset failed: ") + what(e));
        }
    }(this);
}

QCoro::Task<void> ConnectionNotifier::resetConnection()
{
    QPointer<ConnectionNotifier> self(this);
    {
        // The notice may take 750 ms at most; once it is out, the peer gets 120 ms to read it
        // before the socket goes.
        SignalWaiter sent{std::chrono::milliseconds(resetNoticeLimitMs)};
        QString failure;
        json notice;
        notice["type"] = "session_reset";
        // The callbacks hold QPointers to the waiter because the send may finish after a timeout
        // has already ended this scope; failure is written only while the waiter is alive, and it
        // shares that scope.
        sendJson(notice).then(
            [w = QPointer<SignalWaiter>(&sent)] {
                if (w)
                    w->finish(0);
            },
            [w = QPointer<SignalWaiter>(&sent), &failure](const std::exception &e) {
                if (w) {
                    failure = QString::fromUtf8(e.what());
                    w->finish(1);
                }
            });
        // Outcome 0 means sent, 1 means the send threw with failure holding its text, and
        // SignalWaiter::timedOut means the 750 ms limit passed.
        const int outcome = co_await sent.result();
        if (!self)
            co_return;
        if (outcome == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(resetGraceMs));
            if (!self)
                co_return;
        } else {
            log(QStringLiteral("Could not notify peer of reset: ") +
                (outcome == SignalWaiter::timedOut ? QStringLiteral("timed out after 750 ms") : failure));
        }
    }
    // The teardown runs whether or not the notice got out. The whole published state goes back to
    // defaults before the listener is rebuilt.
    if (_connectionService)
        _connectionService->stop();
    _isTransferMode = false;
    _resetSecureChannel();
    _pendingPagedRequests.clear();
    setState(ConnectionState{});
    _startTcpServer();
    // The listener must pass its self-reachability check, otherwise the reset fails with
    // std::runtime_error.
    if (!_connectionService->checkSelfReachability())
        throw std::runtime_error(
            QStringLiteral("TCP listener did not restart on port %1.").arg(_deps.sessionPort).toStdString());
}

// Only the active socket is closed; the listener keeps running, so a new peer can connect without
// a reset.
void ConnectionNotifier::closeActiveSocket()
{
    if (_connectionService)
        _connectionService->closeSocket();
    _isTransferMode = false;
    _resetSecureChannel();
    _update([&](ConnectionState &next) {
        _clearPeer(next);
        next.status = ConnectionStatus::disconnected;
    });
}

// The flag is mirrored into the connection service when there is one, and _handlePacket reads it
// to drop binary packets and per-file messages.
void ConnectionNotifier::setTransferMode(bool on)
{
    log(QStringLiteral("Transfer Mode -> ") + (on ? QStringLiteral("true") : QStringLiteral("false")));
    _isTransferMode = on;
    if (_connectionService)
        _connectionService->setTransferMode(on);
}

std::shared_ptr<TransferPacketStream> ConnectionNotifier::prepareTransferPacketStream()
{
    return _connectionService ? _connectionService->prepareTransferPacketStream() : nullptr;
}

bool ConnectionNotifier::checkSelfReachability() const
{
    return _connectionService && _connectionService->checkSelfReachability();
}

QTcpSocket *ConnectionNotifier::activeSocket() const
{
    return _connectionService ? _connectionService->activeSocket() : nullptr;
}

quint16 ConnectionNotifier::sessionPort() const
{
    return _connectionService ? _connectionService->serverPort() : 0;
}

void ConnectionNotifier::setLocalAddresses(const QStringList &addresses)
{
    _localAddresses = addresses;
    _updateWebAccessUrl();
}

QString ConnectionNotifier::webAccessHost(const QStringList &addresses)
{
    for (const QString &address : addresses) {
        if (address != QLatin1String("127.0.0.1") && address != QLatin1String("localhost") &&
            address != QLatin1String("::1"))
            return address;
    }
    return addresses.isEmpty() ? QStringLiteral("localhost") : addresses.first();
}

QString ConnectionNotifier::generateToken()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int size = sizeof(alphabet) - 1; // 62
    QString token;
    while (token.size() < 8) {
        // Rejection sampling keeps every character equally likely.
        for (char byte : crypto::randomBytes(16)) {
            const auto value = std::uint8_t(byte);
            // 256 % 62 is 8, so only bytes 0 to 247 are used, four whole cycles of the alphabet.
            // Byte 250 is skipped, and byte 100 gives 100 % 62 = 38, which is m. A 16-byte batch
            // can yield fewer than eight characters, so the loop draws again until the token is
            // full.
            if (value < 256 - 256 % size && token.size() < 8)
                token.append(QLatin1Char(alphabet[value % size]));
        }
    }
    return token;
}

void ConnectionNotifier::_updateWebAccessUrl()
{
    if (!_webPortalServer || !_webPortalServer->isRunning() || !_webPortalToken)
        return;
    const QString url =
        QStringLiteral("http://%1:%2").arg(webAccessHost(_localAddresses)).arg(_webPortalServer->serverPort());
    _update([&](ConnectionState &next) {
        next.webAccessUrl = url;
        next.authToken = _webPortalToken;
    });
}

} // namespace tarnquill
