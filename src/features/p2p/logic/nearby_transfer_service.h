#pragma once

#include "features/transfer/logic/transfer_service.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace tarnquill {

// Writes every packet the engine hands it as one Nearby payload, strictly in order, one
// at a time, at least 2 ms apart.
class NearbyIOSink final : public QObject, public PacketSink
{
    Q_OBJECT
public:
    NearbyIOSink(QString endpointId, std::function<void(const QString &, const QByteArray &)> send);

    void write(const char *data, qint64 length) override;
    QCoro::Task<void> flush() override;
    void close() override {}

signals:
    void drained();

private:
    QCoro::Task<void> _pump();

    QString _endpointId;
    std::function<void(const QString &, const QByteArray &)> _send;
    std::deque<QByteArray> _pending;
    bool _pumping = false;
};

// The transfer engine over Nearby Connections: small packets, no encryption, payloads in
// and out instead of a socket.
class NearbyTransferService
{
public:
    static constexpr qint64 packetLimit = 24576;

    NearbyTransferService(QString endpointId, std::function<void(const QString &, const QByteArray &)> send,
                          TransferCallbacks callbacks);
    ~NearbyTransferService();

    TransferService &engine() { return *_engine; }
    const QString &endpointId() const { return _endpointId; }
    // One received bytes payload: exactly one framed packet.
    void handlePayload(const QByteArray &payload);
    void cancel();

private:
    QString _endpointId;
    std::shared_ptr<TransferPacketStream> _stream;
    std::shared_ptr<NearbyIOSink> _sink;
    std::shared_ptr<TransferService> _engine;
};

} // namespace tarnquill
