#pragma once

#include "features/connection/logic/protocol/packet.h"
#include "features/connection/logic/protocol/packet_decoder.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tarnquill {

class ConnectionService;

class ConnectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The packets of a running file transfer, taken off the session while transfer mode is
// on. Pausing it stops reading the socket, so a slow disk slows the sender down instead
// of filling memory.
class TransferPacketStream : public QObject
{
    Q_OBJECT
public:
    void pause();
    void resume();
    // The reader is done with the stream; reading the socket goes on.
    void cancel();

    bool isPaused() const { return _paused; }
    bool isClosed() const { return _closed; }

    // A stream fed by hand, for carriers other than the TCP session (Nearby payloads).
    // Pausing it changes nothing: such carriers deliver whole messages at their own pace.
    static std::shared_ptr<TransferPacketStream> createDetached();
    void deliver(const tarnquill::Packet &packet);
    void finish() { close(); }

signals:
    void packetReceived(const tarnquill::Packet &packet);
    // No more packets will come: transfer mode ended or the socket closed.
    void closed();

private:
    friend class ConnectionService;
    explicit TransferPacketStream(ConnectionService *service);
    void close();

    QPointer<ConnectionService> _service;
    bool _paused = false;
    bool _closed = false;
};

// The TCP side of an app-to-app session: the listener, one active socket at a time, and
// the packets read from it, handed to the session controller or, in transfer mode, to the
// transfer stream. It knows nothing of encryption or identity.
class ConnectionService : public QObject
{
    Q_OBJECT
public:
    static constexpr int connectTimeoutMs = 5000;
    static constexpr qint64 readChunkSize = 1 << 20;
    // Socket bytes held in memory while nobody reads them (the transfer stream is paused).
    static constexpr qint64 readBufferLimit = 4 << 20;
    static constexpr char firewallMessage[] =
        "Connection Refused (10061).\nThis usually means the Windows Firewall is blocking the incoming "
        "connection. Please allow this app through the firewall.";

    struct Callbacks
    {
        std::function<void(QTcpSocket *)> onConnected;
        std::function<void(const Packet &)> onPacket;
        std::function<void()> onDisconnected;
        std::function<void(const QString &)> onError;
        std::function<bool()> isBusy;
    };

    ConnectionService(quint16 port, Callbacks callbacks, QHostAddress address = QHostAddress::AnyIPv4,
                      QObject *parent = nullptr);
    ~ConnectionService() override;

    // Binds address:port (every IPv4 interface unless told otherwise). A failure is logged and reported through onError; it does not
    // throw.
    void startServer();
    // Connects out within 5 s. Throws ConnectionError with the text to show.
    QCoro::Task<void> connectTo(QString host, quint16 port);

    void sendPacket(const Packet &packet);
    // Completes when the frame has left for the network (or at once without a socket).
    // Throws ConnectionError when the socket closes first.
    QCoro::Task<void> sendPacketAndFlush(Packet packet);

    std::shared_ptr<TransferPacketStream> prepareTransferPacketStream();
    void setTransferMode(bool on);
    bool isTransferMode() const { return _isTransferMode; }

    void closeSocket();
    void stop();
    bool checkSelfReachability() const { return _server && _server->isListening(); }

    QTcpSocket *activeSocket() const { return _activeSocket; }
    // The port actually bound (useful when asked for port 0).
    quint16 serverPort() const { return checkSelfReachability() ? _server->serverPort() : 0; }

private:
    friend class TransferPacketStream;

    void _handleConnection(QTcpSocket *socket);
    void _sendBusyAndClose(QTcpSocket *socket);
    void _pump();
    void _socketFailed(const QString &error);
    void _remoteClosed();
    void _closeTransferPacketStream();
    void _streamStateChanged();

    quint16 _port;
    QHostAddress _address;
    Callbacks _callbacks;
    std::unique_ptr<QTcpServer> _server;
    QPointer<QTcpSocket> _activeSocket;
    std::unique_ptr<PacketDecoder> _decoder;
    std::shared_ptr<TransferPacketStream> _transferStream;
    bool _isTransferMode = false;
    bool _pumping = false;
    bool _peerGone = false;
    quint64 _generation = 0;
};

} // namespace tarnquill
