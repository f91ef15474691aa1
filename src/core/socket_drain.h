#pragma once

#include "core/signal_waiter.h"

#include <QCoroTask>
#include <QPointer>
#include <QTcpSocket>

namespace tarnquill {

// Waits until everything queued on `socket` has been handed to the kernel, or the socket
// closes, fails or goes away first. Says whether the queue drained.
inline QCoro::Task<bool> waitUntilWritten(QPointer<QTcpSocket> socket)
{
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        SignalWaiter waiter;
        waiter.finishOn(socket.data(), &QIODevice::bytesWritten, 0);
        waiter.finishOn(socket.data(), &QAbstractSocket::disconnected, 1);
        waiter.finishOn(socket.data(), &QAbstractSocket::errorOccurred, 1);
        waiter.finishOn(socket.data(), &QObject::destroyed, 1);
        if (co_await waiter.result() != 0)
            break;
    }
    co_return socket && socket->bytesToWrite() == 0;
}

} // namespace tarnquill
