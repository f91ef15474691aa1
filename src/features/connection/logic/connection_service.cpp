/*
 * Runs one TCP session at a time, either accepted by the listener or dialed out by connectTo, and
 * turns its bytes into packets. Every socket goes through _handleConnection, which either refuses
 * it with a plaintext busy response or makes it the active socket, then wires readyRead and
 * disconnected to _pump. _pump pulls packets from the PacketDecoder one at a time and hands them
 * to onPacket or, in transfer mode, to the TransferPacketStream. It stops while that stream is
 * paused, and resume or cancel starts it again. A generation counter, raised whenever the socket
 * changes, lets a running pump notice that a callback closed or replaced its socket.
 */
#include "features/connection/logic/connection_service.h"

#include "core/log.h"
#include "core/signal_waiter.h"
#include "core/socket_drain.h"

#include <QTimer>

#include <algorithm>

namespace tarnquill {

namespace {
const QString component = QStringLiteral("ConnectionService");

// Peers reached over IPv4 can show up as IPv4-mapped IPv6 addresses; those are printed in dotted
// IPv4 form so logs read the same, and other addresses are printed as Qt formats them.
QString remoteAddress(const QTcpSocket *socket)
{
    QHostAddress address = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}
} // namespace

// --- TransferPacketStream --------------------------------------------------------------

TransferPacketStream::TransferPacketStream(ConnectionService *service) : _service(service)
{}

// Built without a service, so resume only clears the flag and cancel only closes; neither pumps
// any socket.
std::shared_ptr<TransferPacketStream> TransferPacketStream::createDetached()
{
    return std::shared_ptr<TransferPacketStream>(new TransferPacketStream(nullptr));
}

// After finish or cancel the stream drops every packet, so a carrier that keeps delivering reaches
// no listener.
void TransferPacketStream::deliver(const Packet &packet)
{
    if (!_closed)
        emit packetReceived(packet);
}

void TransferPacketStream::pause()
{
    _paused = true;
}

// Only a real paused-to-running change pumps, and repeated calls do nothing. The pump runs
// synchronously, so packets may be emitted before this returns, unless a pump is already running
// further up the stack.
void TransferPacketStream::resume()
{
    if (!_paused)
        return;
    _paused = false;
    if (_service)
        _service->_pump();
}

// Unlike finish, this tells the service, which drops its closed stream and schedules a pump. Later
// packets then go to onPacket even while transfer mode stays on.
void TransferPacketStream::cancel()
{
    close();
    if (_service)
        _service->_streamStateChanged();
}

// The pause is cleared even on a second call, so a closed stream can never hold the pump. closed()
// is emitted once at most.
void TransferPacketStream::close()
{
    _paused = false;
    if (_closed)
        return;
    _closed = true;
    emit closed();
}

// --- ConnectionService -----------------------------------------------------------------

ConnectionService::ConnectionService(quint16 port, Callbacks callbacks, QHostAddress address, QObject *parent)
    : QObject(parent), _port(port), _address(std::move(address)), _callbacks(std::move(callbacks))
{}

// stop() detaches and aborts the active socket and closes the listener while the service is still
// whole.
ConnectionService::~ConnectionService()
{
    stop();
}

// Each call makes a fresh QTcpServer, which replaces any previous one. When listen fails the
// server is dropped, so checkSelfReachability reports false and serverPort reports 0.
void ConnectionService::startServer()
{
    _server = std::make_unique<QTcpServer>();
    if (!_server->listen(_address, _port)) {
        const QString error = _server->errorString();
        _server.reset();
        logLine(component, QStringLiteral("Server error: ") + error);
        if (_callbacks.onError)
            _callbacks.onError(error);
        return;
    }
    logLine(component, QStringLiteral("TCP Server listening on port %1").arg(_server->serverPort()));
    // One newConnection can stand for several sockets, so they are all drained. The _server check
    // ends the loop if a callback run by _handleConnection stopped the service.
    connect(_server.get(), &QTcpServer::newConnection, this, [this] {
        while (_server && _server->hasPendingConnections()) {
            QTcpSocket *socket = _server->nextPendingConnection();
            logLine(component, QStringLiteral("Incoming connection from ") + remoteAddress(socket));
            _handleConnection(socket);
        }
    });
}

// The QPointers show after the await whether the service or the socket was destroyed. The socket
// is a child of the service, so destroying the service deletes it, and the attempt is then
// reported as cancelled.
QCoro::Task<void> ConnectionService::connectTo(QString host, quint16 port)
{
    logLine(component, QStringLiteral("Connecting to %1:%2...").arg(host).arg(port));
    QPointer<ConnectionService> self(this);
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    // The waiter yields 0 on connected, 1 on errorOccurred, or SignalWaiter::timedOut after
    // connectTimeoutMs.
    SignalWaiter waiter{std::chrono::milliseconds(connectTimeoutMs)};
    waiter.finishOn(socket.data(), &QTcpSocket::connected, 0);
    waiter.finishOn(socket.data(), &QAbstractSocket::errorOccurred, 1);
    socket->connectToHost(host, port);
    const int outcome = co_await waiter.result();

    // Success needs the connected outcome and a service and socket that are still alive; any other
    // mix falls through to the error path.
    if (outcome == 0 && self && socket) {
        logLine(component, QStringLiteral("Connected to %1:%2").arg(host).arg(port));
        _handleConnection(socket);
        co_return;
    }
    QString error = outcome == SignalWaiter::timedOut ? QStringLiteral("Connection timed out after 5 seconds")
                    : socket                          ? socket->errorString()
                                                      : QStringLiteral("Connection cancelled");
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
    logLine(component, QStringLiteral("Connection error: ") + error);
    // The log keeps the raw text. An error that contains 10061, or "connection refused" in any
    // case, is shown to the user as firewallMessage instead.
    if (error.contains(QLatin1String("10061")) ||
        error.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive))
        error = QString::fromLatin1(firewallMessage);
    if (self && _callbacks.onError)
        _callbacks.onError(error);
    // Every failed path throws, even after onError has run, so an awaiting caller always sees the
    // failure.
    throw ConnectionError(error.toStdString());
}

void ConnectionService::_handleConnection(QTcpSocket *socket)
{
    // Low delay is set before the busy check, so even a refusal is written without Nagle batching.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A new socket is refused only while a session is active and isBusy says so; in every other
    // case it replaces the current session.
    if (_activeSocket && _callbacks.isBusy && _callbacks.isBusy()) {
        logLine(component,
                QStringLiteral("Rejecting incoming connection from %1: receiver is busy").arg(remoteAddress(socket)));
        _sendBusyAndClose(socket);
        return;
    }
    if (_activeSocket) {
        logLine(component, QStringLiteral("Closing existing connection"));
        closeSocket();
    }

    // Reparenting makes the service own sockets handed over by the QTcpServer as well, so they go
    // when it is destroyed.
    socket->setParent(this);
    // With a bounded buffer Qt stops taking bytes from the OS once readBufferLimit bytes wait
    // unread. While _pump is stalled, TCP flow control then throttles the peer.
    socket->setReadBufferSize(readBufferLimit);
    _activeSocket = socket;
    // A fresh decoder and a new generation make sure that no leftover bytes or running pump loop
    // from the previous socket touch this one.
    _decoder = std::make_unique<PacketDecoder>();
    _peerGone = false;
    ++_generation;
    connect(socket, &QIODevice::readyRead, this, &ConnectionService::_pump);
    // These checks ignore late signals from a socket that is no longer the active one.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == _activeSocket)
            _remoteClosed();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError code) {
        // A remote close also arrives as disconnected(); it ends the stream there, after
        // whatever is still buffered has been read.
        if (socket == _activeSocket && code != QAbstractSocket::RemoteHostClosedError)
            _socketFailed(socket->errorString());
    });

    // onConnected runs before the first pump, so the caller is set up before any packet that is
    // already buffered gets delivered.
    if (_callbacks.onConnected)
        _callbacks.onConnected(socket);
    _pump();
}

// Sends the plaintext refusal that control::isPlainBusyResponse recognises. This socket is never
// stored as _activeSocket.
void ConnectionService::_sendBusyAndClose(QTcpSocket *socket)
{
    nlohmann::ordered_json busy;
    busy["type"] = "transfer_response";
    busy["accepted"] = false;
    busy["reason"] = "receiver_busy";
    socket->setParent(this);
    if (socket->write(Packet::fromJson(busy).toBytes()) < 0) {
        logLine(component, QStringLiteral("Error sending busy response: ") + socket->errorString());
        socket->abort();
        socket->deleteLater();
        return;
    }
    // From here the socket looks after its own lifetime and deletes itself once it disconnects.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never reads must not keep the socket forever.
    QTimer::singleShot(std::chrono::seconds(5), socket, [socket] { socket->abort(); });
    socket->disconnectFromHost(); // closes once the response has been written
}

// While a packet is being delivered, a callback may call resume or cause readyRead. The nested
// call returns at once, and the outer loop picks up the change.
void ConnectionService::_pump()
{
    if (_pumping)
        return; // the loop below is already running further up the stack
    _pumping = true;
    // If a callback closes or replaces the socket, the generation moves and the loop stops before
    // it can touch the new socket's decoder.
    const quint64 generation = _generation;
    while (_activeSocket && generation == _generation) {
        // Packets go to the stream only while transfer mode is on and a stream exists; in every
        // other case onPacket gets them.
        const bool toStream = _isTransferMode && _transferStream;
        if (toStream && _transferStream->isPaused())
            break;
        std::optional<Packet> packet;
        try {
            packet = _decoder->next();
        } catch (const PacketError &e) {
            // _pumping is cleared before _socketFailed, whose onError callback may start a new
            // session that needs to pump.
            _pumping = false;
            _socketFailed(QString::fromUtf8(e.what()));
            return;
        }
        if (!packet) {
            // The socket is read only when the decoder holds no whole packet, so bytes stay in
            // Qt's bounded buffer while the stream is paused.
            const qint64 available = _activeSocket->bytesAvailable();
            if (available > 0) {
                // Read up to the end of the packet being cut out, so a whole payload
                // arrives as one chunk and is handed on without another copy.
                const qint64 wanted = _decoder->bytesWanted();
                // Example: a header says 300 bytes and 1000 bytes wait. wanted is 300, so exactly
                // 300 bytes are read and that chunk becomes the payload unchanged. The max with 1
                // keeps the request from ever being zero bytes.
                _decoder->add(_activeSocket->read(std::min({available, readChunkSize, std::max<qint64>(wanted, 1)})));
                continue;
            }
            // The peer closed earlier and every buffered byte has now been decoded and delivered.
            // Only at this point is the session closed and onDisconnected called, after
            // closeSocket has run.
            if (_peerGone) {
                _pumping = false;
                logLine(component, QStringLiteral("Socket closed by remote"));
                closeSocket();
                if (_callbacks.onDisconnected)
                    _callbacks.onDisconnected();
                return;
            }
            break;
        }
        // The signal is emitted directly rather than through deliver. A closed stream that is
        // still attached drops the packet, which is then lost to onPacket as well.
        if (toStream) {
            if (!_transferStream->isClosed())
                emit _transferStream->packetReceived(*packet);
        } else if (_callbacks.onPacket) {
            _callbacks.onPacket(*packet);
        }
    }
    _pumping = false;
}

// The close is only recorded here. It takes effect inside _pump, after the packets still buffered
// have been handed out.
void ConnectionService::_remoteClosed()
{
    _peerGone = true;
    _pump();
}

// The socket is closed before onError, so the callback sees no active session and may start a new
// one.
void ConnectionService::_socketFailed(const QString &error)
{
    logLine(component, QStringLiteral("Socket error: ") + error);
    closeSocket();
    if (_callbacks.onError)
        _callbacks.onError(error);
}

// Without a socket the packet is dropped, and a failed write is only logged.
void ConnectionService::sendPacket(const Packet &packet)
{
    if (!_activeSocket)
        return;
    if (_activeSocket->write(packet.toBytes()) < 0)
        logLine(component, QStringLiteral("Error sending packet: ") + _activeSocket->errorString());
}

QCoro::Task<void> ConnectionService::sendPacketAndFlush(Packet packet)
{
    // Holds the socket of the moment in a QPointer, so a session that closes during the wait makes
    // the check fail instead of dangling.
    QPointer<QTcpSocket> socket = _activeSocket;
    if (!socket)
        co_return;
    if (socket->write(packet.toBytes()) < 0)
        throw ConnectionError(socket->errorString().toStdString());
    if (!co_await waitUntilWritten(socket))
        throw ConnectionError("The connection closed before the message was sent");
}

// Any earlier stream is closed, with its closed() emitted, before the new one is returned. The new
// stream receives packets only once transfer mode is on.
std::shared_ptr<TransferPacketStream> ConnectionService::prepareTransferPacketStream()
{
    _closeTransferPacketStream();
    _transferStream = std::shared_ptr<TransferPacketStream>(new TransferPacketStream(this));
    return _transferStream;
}

void ConnectionService::setTransferMode(bool on)
{
    // Turning the mode on creates no stream. Turning it off closes the current one and lets queued
    // bytes flow to onPacket.
    _isTransferMode = on;
    if (!on)
        _closeTransferPacketStream();
}

// The stream is detached from the service before close(), so a listener that reacts to closed() by
// calling resume or cancel does not reach back into the service.
void ConnectionService::_closeTransferPacketStream()
{
    if (!_transferStream)
        return;
    auto stream = std::move(_transferStream);
    _transferStream.reset();
    stream->_service = nullptr;
    stream->close();
    _streamStateChanged();
}

// A stream is dropped only once it is closed; an open, paused stream stays attached.
void ConnectionService::_streamStateChanged()
{
    if (_transferStream && _transferStream->isClosed())
        _transferStream.reset();
    // Whatever waited behind a paused stream is read again, soon but not from inside the
    // caller's own packet handler.
    if (_activeSocket)
        QTimer::singleShot(0, this, &ConnectionService::_pump);
}

// Signals are disconnected before abort, so the abort's own disconnected or error signals cannot
// reach _remoteClosed or _socketFailed. With no socket, the state is still reset and any stream is
// closed.
void ConnectionService::closeSocket()
{
    if (_activeSocket) {
        QTcpSocket *socket = _activeSocket;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _activeSocket = nullptr;
    _decoder.reset();
    _peerGone = false;
    // Raising the generation makes a _pump loop further up the stack stop after the current
    // packet.
    ++_generation;
    _isTransferMode = false;
    _closeTransferPacketStream();
}

void ConnectionService::stop()
{
    closeSocket();
    if (_server) {
        _server->close();
        _server.reset();
    }
}

} // namespace tarnquill
