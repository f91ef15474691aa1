#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QTcpSocket>

#include <stdexcept>

namespace tarnquill {

// The connection broke, was reset or refused.
class SinkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where a transfer writes its framed packets.
class PacketSink
{
public:
    virtual ~PacketSink() = default;
    // Queues bytes; throws SinkError when the connection is gone.
    virtual void write(const char *data, qint64 length) = 0;
    // Completes when everything queued has left for the network; throws SinkError when the
    // connection goes first.
    virtual QCoro::Task<void> flush() = 0;
    virtual void close() = 0;
};

// A TCP socket as a sink. The socket's write buffer only grows by what is written between
// two flushes, so a fast disk cannot outrun a slow network.
class SocketSink final : public PacketSink
{
public:
    explicit SocketSink(QTcpSocket *socket) : _socket(socket) {}

    void write(const char *data, qint64 length) override;
    QCoro::Task<void> flush() override;
    void close() override;

private:
    QString _lastError() const;

    QPointer<QTcpSocket> _socket;
};

} // namespace tarnquill
