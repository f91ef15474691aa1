/*
 * Serves FTP on a TCP port and gives each control connection its own FtpSession. Each session gets
 * reply and close callbacks onto its socket, a SocketDataChannel for data connections, an
 * UploadOnlyFileOperations over the root folder, and the credentials set at start. Bytes read from
 * the socket are passed to the session. Sessions live in a map keyed by socket and are removed
 * when that socket disconnects or the server stops. SocketDataChannel handles passive mode, where
 * it listens and accepts only the control peer's address, and active mode, where it connects out.
 * It sends a whole buffer or streams received bytes into a sink, then reports once through its
 * Done callback.
 */
#include "features/transfer/logic/ftp_server_service.h"

#include "core/log.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace tarnquill {

namespace {

// Time from the start of a send or receive until the data connection is running: 30,000 ms, or 30
// s.
constexpr int dataConnectTimeoutMs = 30000;
// Received data is handed to the sink in pieces of at most 256 KiB.
constexpr qint64 readChunk = 256 * 1024;

void log(const QString &message)
{
    logLine(QStringLiteral("FtpServerService"), message);
}

// The data connection over real sockets: a listener for passive mode (which lets in only
// the client of the control connection) or an outgoing connection for active mode.
class SocketDataChannel final : public QObject, public FtpDataChannel
{
public:
    // _client is the control peer, the only address allowed to open a passive data connection;
    // _local is the interface the listener binds to.
    SocketDataChannel(QHostAddress client, QHostAddress local) : _client(std::move(client)), _local(std::move(local))
    {
        _timeout.setSingleShot(true);
        _timeout.setInterval(dataConnectTimeoutMs);
        connect(&_timeout, &QTimer::timeout, this, [this] { _finish(false, QStringLiteral("timed out")); });
    }
    ~SocketDataChannel() override { close(); }

    // Port 0 lets the system pick a free port, which is returned to the caller; nullopt means no
    // listener could be opened.
    std::optional<quint16> listen() override
    {
        close();
        _listener = std::make_unique<QTcpServer>();
        if (!_listener->listen(_local, 0)) {
            log(QStringLiteral("Passive listener failed: ") + _listener->errorString());
            _listener.reset();
            return std::nullopt;
        }
        connect(_listener.get(), &QTcpServer::newConnection, this, &SocketDataChannel::_accept);
        return _listener->serverPort();
    }

    // Only records the target; the outgoing connection is made in _begin once a transfer starts.
    void connectTo(const QHostAddress &address, quint16 port) override
    {
        close();
        _activeAddress = address;
        _activePort = port;
    }

    // Prepared means a listener, an accepted socket, or an active-mode target is waiting for a
    // transfer.
    bool isPrepared() const override { return _listener || _socket || _activePort != 0; }

    void send(const QByteArray &bytes, Done done) override
    {
        _outgoing = bytes;
        _sending = true;
        _begin(std::move(done));
    }

    void receive(std::function<bool(const char *, qint64)> sink, Done done) override
    {
        _sink = std::move(sink);
        _sending = false;
        _begin(std::move(done));
    }

    void close() override
    {
        // Callbacks are cleared first, and the socket is detached from this object before abort,
        // so tearing down never reports a result.
        _done = nullptr;
        _sink = nullptr;
        _timeout.stop();
        _listener.reset();
        _activePort = 0;
        if (_socket) {
            _socket->disconnect(this);
            _socket->abort();
            _socket->deleteLater();
        }
        _socket = nullptr;
    }

private:
    // Three cases: in active mode it connects now and runs once connected; with an accepted socket
    // it runs at once; otherwise it waits for _accept. Clearing _activePort makes each target
    // serve one transfer.
    void _begin(Done done)
    {
        _done = std::move(done);
        _timeout.start();
        if (_activePort != 0) {
            _socket = new QTcpSocket(this);
            _wire();
            connect(_socket, &QTcpSocket::connected, this, &SocketDataChannel::_run);
            _socket->connectToHost(_activeAddress, _activePort);
            _activePort = 0;
        } else if (_socket) {
            _run();
        } // else: waits for the client in _accept
    }

    void _accept()
    {
        while (_listener && _listener->hasPendingConnections()) {
            QTcpSocket *socket = _listener->nextPendingConnection();
            // Compared with TolerantConversion so that an IPv4-mapped IPv6 address matches the
            // same IPv4 address. Other peers are dropped and the listener keeps waiting.
            if (!socket->peerAddress().isEqual(_client, QHostAddress::TolerantConversion)) {
                log(QStringLiteral("Refused a data connection from ") + socket->peerAddress().toString());
                socket->abort();
                socket->deleteLater();
                continue;
            }
            socket->setParent(this);
            _socket = socket;
            // Not deleted here: this runs inside the listener's own signal.
            _listener.release()->deleteLater();
            _wire();
            // If send or receive has not been called yet, the transfer starts later from _begin.
            if (_done)
                _run();
            return;
        }
    }

    void _wire()
    {
        _socket->setReadBufferSize(1024 * 1024);
        // The client closing the connection ends an upload normally; the disconnected handler
        // reports it after reading the remaining bytes.
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A close by the client is how an upload ends; anything else is a failure.
            if (error != QAbstractSocket::RemoteHostClosedError)
                _finish(false, _socket ? _socket->errorString() : QString());
        });
        // Drains what is left, then reports success unless the sink refused data.
        connect(_socket, &QTcpSocket::disconnected, this, [this] {
            _drain();
            _finish(_failed.isEmpty(), _failed);
        });
        connect(_socket, &QTcpSocket::readyRead, this, &SocketDataChannel::_drain);
    }

    void _run()
    {
        if (!_done || !_socket)
            return;
        _timeout.stop();
        if (_sending) {
            // disconnectFromHost closes only after the written bytes are sent, and the
            // disconnected signal then finishes the transfer as a success.
            _socket->write(_outgoing);
            _outgoing.clear();
            _socket->disconnectFromHost();
        } else {
            _drain();
        }
    }

    void _drain()
    {
        // Acts only while receiving with a sink and a socket.
        if (_sending || !_socket || !_sink)
            return;
        QByteArray chunk;
        while (_socket && _socket->bytesAvailable() > 0) {
            // For example, 600 KiB waiting is read as 256, 256 and 88 KiB.
            chunk.resize(qsizetype(std::min(_socket->bytesAvailable(), readChunk)));
            const qint64 n = _socket->read(chunk.data(), chunk.size());
            if (n <= 0)
                break;
            // A sink that returns false ends the transfer as a failure; _finish clears _socket,
            // which ends the loop.
            if (!_sink(chunk.constData(), n)) {
                _failed = QStringLiteral("could not store the data");
                _finish(false, _failed);
                return;
            }
        }
    }

    void _finish(bool ok, const QString &error)
    {
        // Taken before close(), which clears _done, so the callback runs at most once and only
        // after the channel is back to its unprepared state.
        Done done = std::move(_done);
        close();
        _failed.clear();
        if (done)
            done(ok, error);
    }

    QHostAddress _client;
    QHostAddress _local;
    std::unique_ptr<QTcpServer> _listener;
    QTcpSocket *_socket = nullptr;
    QHostAddress _activeAddress;
    quint16 _activePort = 0;
    bool _sending = false;
    QByteArray _outgoing;
    std::function<bool(const char *, qint64)> _sink;
    Done _done;
    QString _failed;
    QTimer _timeout;
};

} // namespace

// The failed-login delay is passed on to each session created in _accept.
FtpServerService::FtpServerService(QString rootPath, quint16 port, QHostAddress address, int failedLoginDelayMs,
                                   QObject *parent)
    : QObject(parent), _rootPath(std::move(rootPath)), _port(port), _address(std::move(address)),
      _failedLoginDelayMs(failedLoginDelayMs)
{}

FtpServerService::~FtpServerService()
{
    stop();
}

bool FtpServerService::isRunning() const
{
    return _server && _server->isListening();
}

quint16 FtpServerService::serverPort() const
{
    return isRunning() ? _server->serverPort() : 0;
}

void FtpServerService::start(const QString &username, const QString &password)
{
    // Calling start while running does nothing, and the new credentials are ignored.
    if (isRunning())
        return;
    log(QStringLiteral("Checking root: ") + _rootPath);
    if (!QDir(_rootPath).exists()) {
        log(QStringLiteral("Root path ") + _rootPath + QStringLiteral(" does not exist. Attempting to create..."));
        if (!QDir().mkpath(_rootPath))
            throw std::runtime_error("Cannot create the folder " + _rootPath.toStdString());
    }
    // Only checks that one entry can be read, so an empty folder also logs the warning.
    QDirIterator entries(_rootPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.hasNext())
        log(QStringLiteral("Root directory is accessible."));
    else
        log(QStringLiteral("WARNING - Root directory may not be accessible: no entry could be read"));

    auto server = std::make_unique<QTcpServer>();
    // Binding is the probe: a port another program holds fails here, before anything runs.
    if (!server->listen(_address, _port)) {
        const QString error = server->errorString();
        log(QStringLiteral("Port %1 is not available: ").arg(_port) + error);
        throw std::runtime_error(error.toStdString());
    }
    // Stored only once binding has succeeded. Each session copies them when it is accepted.
    _credentials = FtpCredentials{username, password};
    connect(server.get(), &QTcpServer::newConnection, this, &FtpServerService::_accept);
    connect(server.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        log(QStringLiteral("FTP Server background error: ") + (_server ? _server->errorString() : QString()));
    });
    _server = std::move(server);
    logLine(QStringLiteral("FtpServerService"),
            QStringLiteral("FTP Server successfully started on port %1, root: ").arg(_server->serverPort()) + _rootPath);
}

void FtpServerService::stop()
{
    const bool wasRunning = _server != nullptr;
    _server.reset();
    // The map is moved out first, and each socket is detached from this object, so the queued
    // disconnect handler finds nothing to erase. The sessions are destroyed when this local map
    // goes.
    auto sessions = std::move(_sessions);
    _sessions.clear();
    for (auto &[socket, session] : sessions) {
        socket->disconnect(this);
        session->controlClosed();
        socket->abort();
        socket->deleteLater();
    }
    if (wasRunning)
        logLine(QStringLiteral("FtpServerService"), QStringLiteral("FTP Server stopped"));
}

void FtpServerService::_accept()
{
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        // Parented to the service so the socket is deleted with it at the latest.
        socket->setParent(this);
        // Reply and close go through the guard, so a session that outlives its socket writes
        // nothing.
        QPointer<QTcpSocket> guard(socket);
        FtpSession::Output output;
        output.reply = [guard](const QByteArray &text) {
            if (guard)
                guard->write(text);
        };
        output.close = [guard] {
            if (guard)
                guard->disconnectFromHost();
        };
        FtpSession::Peer peer{socket->peerAddress(), socket->localAddress()};
        auto channel = std::make_unique<SocketDataChannel>(peer.remote, peer.local);
        auto session = std::make_unique<FtpSession>(UploadOnlyFileOperations(_rootPath), _credentials,
                                                    std::move(channel), peer, std::move(output), _failedLoginDelayMs);
        FtpSession *raw = session.get();
        _sessions.emplace(socket, std::move(session));
        // The raw pointer stays valid while the map entry exists; stop() and the disconnect
        // handler detach or erase the entry together with its socket.
        connect(socket, &QTcpSocket::readyRead, this, [socket, raw] {
            const QByteArray bytes = socket->readAll();
            raw->receive(bytes.constData(), bytes.size());
        });
        // Queued: a close can be asked for from inside the session's own handling.
        connect(
            socket, &QTcpSocket::disconnected, this,
            [this, socket] {
            const auto it = _sessions.find(socket);
            if (it != _sessions.end()) {
                it->second->controlClosed();
                _sessions.erase(it);
            }
            socket->deleteLater();
            },
            Qt::QueuedConnection);
        // Greets only after the session is registered and wired, so its reply goes out on a socket
        // that is already being read.
        raw->greet();
    }
}

} // namespace tarnquill
