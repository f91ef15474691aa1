#include "features/transfer/logic/packet_sink.h"

#include "core/signal_waiter.h"

namespace tarnquill {

QString SocketSink::_lastError() const
{
    if (!_socket)
        return QStringLiteral("The socket has been closed");
    const QString error = _socket->errorString();
    return error.isEmpty() || _socket->error() == QAbstractSocket::UnknownSocketError
               ? QStringLiteral("The socket has been closed")
               : error;
}

void SocketSink::write(const char *data, qint64 length)
{
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState)
        throw SinkError(_lastError().toStdString());
    if (_socket->write(data, length) != length)
        throw SinkError(_lastError().toStdString());
}

QCoro::Task<void> SocketSink::flush()
{
    QPointer<QTcpSocket> socket = _socket;
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        SignalWaiter waiter;
        waiter.finishOn(socket.data(), &QIODevice::bytesWritten, 0);
        waiter.finishOn(socket.data(), &QAbstractSocket::disconnected, 1);
        waiter.finishOn(socket.data(), &QAbstractSocket::errorOccurred, 1);
        waiter.finishOn(socket.data(), &QObject::destroyed, 1);
        if (co_await waiter.result() != 0)
            break;
    }
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        throw SinkError(_lastError().toStdString());
}

void SocketSink::close()
{
    if (_socket)
        _socket->abort();
}

} // namespace tarnquill
