/*
 * Carries the transfer engine over Nearby payloads. Outgoing packets go to NearbyIOSink, which
 * copies each into a queue that a single coroutine pump sends through the send callback. Incoming
 * payloads are parsed as packets and delivered to a detached packet stream that the engine reads.
 * Both the engine's chunk size and its packet size are capped at packetLimit, so every packet fits
 * one payload. Cancelling or destroying the service finishes the stream.
 */
#include "features/p2p/logic/nearby_transfer_service.h"

#include "core/log.h"
#include "core/signal_waiter.h"

#include <QCoroTimer>
#include <QPointer>

namespace tarnquill {

NearbyIOSink::NearbyIOSink(QString endpointId, std::function<void(const QString &, const QByteArray &)> send)
    : _endpointId(std::move(endpointId)), _send(std::move(send))
{}

void NearbyIOSink::write(const char *data, qint64 length)
{
    _pending.emplace_back(data, length); // a copy: the engine reuses its frame buffer
    // Only one pump runs at a time; a write made while pumping just queues behind it.
    if (!_pumping)
        _pump();
}

QCoro::Task<void> NearbyIOSink::_pump()
{
    // If the sink is destroyed during a sleep, the guard lets the pump stop without touching its
    // members.
    QPointer<NearbyIOSink> self(this);
    _pumping = true;
    while (self && !_pending.empty()) {
        const QByteArray payload = std::move(_pending.front());
        _pending.pop_front();
        if (_send)
            _send(_endpointId, payload);
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    if (!self)
        co_return;
    _pumping = false;
    emit drained();
}

QCoro::Task<void> NearbyIOSink::flush()
{
    QPointer<NearbyIOSink> self(this);
    // This loops rather than waiting once, because a write after drained can start a new pump. It
    // returns at once when nothing is queued.
    while (self && (_pumping || !_pending.empty())) {
        SignalWaiter waiter;
        waiter.finishOn(this, &NearbyIOSink::drained, 0);
        co_await waiter.result();
    }
}

NearbyTransferService::NearbyTransferService(QString endpointId,
                                             std::function<void(const QString &, const QByteArray &)> send,
                                             TransferCallbacks callbacks)
    : _endpointId(std::move(endpointId)), _stream(TransferPacketStream::createDetached()),
      _sink(std::make_shared<NearbyIOSink>(_endpointId, std::move(send)))
{
    TransferLimits limits;
    limits.chunkSize = packetLimit;
    limits.maxPacketBytes = packetLimit;
    _engine = std::make_shared<TransferService>(_stream, _sink, nullptr, std::move(callbacks), limits);
}

NearbyTransferService::~NearbyTransferService()
{
    _stream->finish();
}

void NearbyTransferService::handlePayload(const QByteArray &payload)
{
    try {
        // A payload that does not parse is logged and dropped; the stream stays open.
        _stream->deliver(Packet::fromBytes(payload));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("NearbyTransferService"),
                QStringLiteral("Error parsing packet from Nearby: ") + QString::fromUtf8(e.what()));
    }
}

void NearbyTransferService::cancel()
{
    _engine->cancel();
    _stream->finish();
}

} // namespace tarnquill
