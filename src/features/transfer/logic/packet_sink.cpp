#include "features/transfer/logic/packet_sink.h"

#include "core/socket_drain.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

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
    // While the socket's own buffer is empty, bytes go straight to the kernel in one call:
    // the buffer would hand them over in small pieces, one system call each. Whatever the
    // kernel does not take now queues behind, in order.
    const qintptr descriptor = _socket->socketDescriptor();
    if (_socket->bytesToWrite() == 0 && descriptor >= 0) {
        while (length > 0) {
            const ssize_t sent = ::send(int(descriptor), data, std::size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data += sent;
                length -= sent;
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                throw SinkError(sent < 0 ? std::strerror(errno) : "The socket has been closed");
            }
        }
        if (length == 0)
            return;
    }
    if (_socket->write(data, length) != length)
        throw SinkError(_lastError().toStdString());
}

QCoro::Task<void> SocketSink::flush()
{
    QPointer<QTcpSocket> socket = _socket;
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
    const bool drained = co_await waitUntilWritten(socket);
    if (!drained || socket->state() != QAbstractSocket::ConnectedState)
        throw SinkError(_lastError().toStdString());
}

void SocketSink::close()
{
    if (_socket)
        _socket->abort();
}

} // namespace tarnquill
