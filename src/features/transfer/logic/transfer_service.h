#pragma once

#include "features/connection/logic/connection_service.h"
#include "features/transfer/logic/packet_sink.h"
#include "features/transfer/logic/transfer_messages.h"
#include "features/transfer/logic/transfer_progress.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnquill {

class SecurityService;
class PacketReader;

// A file could not be read (missing, not a regular file, read error).
class FileSystemError : public std::runtime_error
{
public:
    FileSystemError(const QString &message, const QString &path)
        : std::runtime_error(message.toStdString()), _path(path)
    {}
    const QString &path() const { return _path; }

private:
    QString _path;
};

struct TransferCallbacks
{
    std::function<void(const TransferProgress &)> onProgress;
    // Sender: "All files sent"; receiver: the receive folder.
    std::function<void(const QString &)> onComplete;
    std::function<void(const QString &)> onError;
    // (transfer name, size); a skipped file reports size 0.
    std::function<void(const QString &, qint64)> onFileComplete;
    // Receiver: the sender repeated its request; true when the answer went out again.
    std::function<QCoro::Task<bool>(QString)> onResendAcceptance;
    std::function<void()> onRemoteSessionReset;
    std::function<void()> closeConnection;
};

struct TransferLimits
{
    qint64 chunkSize = 256 * 1024;
    qint64 maxPacketBytes = Packet::maxPayloadSize;
    std::chrono::milliseconds ackTimeout = std::chrono::minutes(5);
};

// The protocol engine of one transfer over an open, secured session: the request and the
// answer, then each file as a header and its chunks with an acknowledgement per file. It
// reads the session's packets from a transfer stream and writes framed packets to a sink;
// it never touches a socket. Created for one transfer and dropped after it; held by
// shared_ptr so that a running send or reception keeps it alive.
class TransferService : public std::enable_shared_from_this<TransferService>
{
public:
    static constexpr char allFilesSent[] = "All files sent";
    static constexpr int progressIntervalMs = 100;
    static constexpr int requestSliceSize = 64;
    static constexpr int singleRequestLimit = 128;
    static constexpr qint64 flushEvery = 1 << 20;

    TransferService(std::shared_ptr<TransferPacketStream> stream, std::shared_ptr<PacketSink> sink,
                    SecurityService *security, TransferCallbacks callbacks, TransferLimits limits = {});
    ~TransferService();

    // Writes the offer, whole or paged, and flushes. Throws FileSystemError, TransferError
    // or SinkError.
    QCoro::Task<void> sendTransferRequest(QStringList files, std::optional<QString> senderDeviceId,
                                          QString sessionId, std::optional<QString> targetDeviceId);
    // Streams every file not skipped, then transfer_complete. Reports only through the
    // callbacks.
    QCoro::Task<void> sendFiles(QStringList files, std::optional<nlohmann::ordered_json> fileActions);
    QCoro::Task<void> sendTransferResponse(bool accepted, QString sessionId,
                                           std::optional<nlohmann::ordered_json> fileActions = std::nullopt,
                                           std::optional<QString> reason = std::nullopt);
    // Receives into `folder` until the sender completes, resets, or the stream ends.
    // `senderDeviceId` ties partial files to this sender for resuming.
    QCoro::Task<void> receiveFiles(QString folder, std::optional<QString> senderDeviceId = std::nullopt);
    void cancel();
    bool isCancelled() const { return _isCancelled; }

    // The file infos of an offer, in order. Throws FileSystemError.
    static std::vector<transfer::FileInfo> buildFileInfos(const QStringList &files, const QStringList &names,
                                                          qsizetype from, qsizetype count);
    struct RegularFile
    {
        qint64 size = 0;
        qint64 lastModifiedMillis = 0;
    };
    static RegularFile statRegularFile(const QString &path);

private:
    QCoro::Task<void> _sendJson(const nlohmann::ordered_json &message, bool flush);
    void _writeFrame(PacketType type, const QByteArray &payload);
    QCoro::Task<void> _sendMetadataPage(std::vector<transfer::FileInfo> infos, qint64 pageIndex, QString sessionId);
    QCoro::Task<void> _sendOneFile(PacketReader &reader, const QString &path, const QString &name, qint64 index,
                                   qint64 count, const std::optional<nlohmann::ordered_json> &actions);
    QCoro::Task<void> _waitForFileAck(PacketReader &reader, qint64 size, qint64 index, QString name);
    std::optional<nlohmann::ordered_json> _openJson(const Packet &packet);
    void _reportProgress(const QString &name, qint64 size, qint64 done, qint64 elapsedMs, qint64 index,
                         qint64 count);
    bool _encrypts() const;

    std::shared_ptr<TransferPacketStream> _stream;
    std::shared_ptr<PacketSink> _sink;
    SecurityService *_security;
    bool _secureAtStart = false;
    TransferCallbacks _callbacks;
    TransferLimits _limits;
    bool _isCancelled = false;
    std::optional<QElapsedTimer> _lastProgressAt;
    QByteArray _frame;
    // Decrypted file data lands here before it is written: one page-aligned buffer for the
    // whole transfer (the kernel copies from aligned memory several times faster).
    struct AlignedBuffer
    {
        char *data = nullptr;
        qsizetype size = 0;
        ~AlignedBuffer();
        char *reserve(qsizetype size);
    };
    AlignedBuffer _plain;
};

} // namespace tarnquill
