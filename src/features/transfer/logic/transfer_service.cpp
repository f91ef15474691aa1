/*
 * Runs one file transfer over a packet stream: it sends request metadata and responses, sends
 * files, and receives files into a folder. Outgoing frames are sealed by the SecurityService when
 * the session was secure at construction. Incoming packets come through PacketReader, which pauses
 * the stream after each packet so the socket is read only as fast as the coroutine handles
 * packets. Sending waits for a file_complete_ack after each file; receiving hands packets to a
 * FileReceiver and acts on each Step it returns. Results leave through TransferCallbacks, and
 * cancel sets a flag that the loops check between packets and chunks.
 */
#include "features/transfer/logic/transfer_service.h"

#include "core/log.h"
#include "core/signal_waiter.h"
#include "features/security/logic/security_service.h"
#include "features/transfer/logic/file_receiver.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <deque>

namespace tarnquill {

using json = nlohmann::ordered_json;

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("TransferService"), message);
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Reads a transfer stream one packet at a time. The stream is paused while a packet waits
// here, so the socket is read only as fast as packets are handled.
class PacketReader
{
public:
    // The default is closed with an empty packet, which is what next returns once the stream has
    // ended.
    struct Next
    {
        enum Kind { arrived, closed, timedOut };
        Kind kind = closed;
        Packet packet;
    };

    // A null or already closed stream gives a reader that starts closed, so next answers closed at
    // once.
    explicit PacketReader(std::shared_ptr<TransferPacketStream> stream) : _stream(std::move(stream))
    {
        if (!_stream || _stream->isClosed()) {
            _closed = true;
            return;
        }
        // Each packet is queued and the stream paused, so nothing more arrives until next resumes
        // it. _wake then returns control to a suspended next.
        _connections[0] = QObject::connect(_stream.get(), &TransferPacketStream::packetReceived, [this](const Packet &p) {
            _queue.push_back(p);
            _stream->pause();
            _wake();
        });
        // Closing also wakes the waiter, and next reports closed only after draining what is
        // queued.
        _connections[1] = QObject::connect(_stream.get(), &TransferPacketStream::closed, [this] {
            _closed = true;
            _wake();
        });
    }

    ~PacketReader() { release(); }

    // The reader is done; the session reads its socket normally again.
    void release()
    {
        // Disconnecting first keeps the lambdas from touching the reader once it is being
        // released. The stream is cancelled only if it has not closed on its own. Finishing the
        // waiter lets a suspended next return, and it then sees _closed.
        for (auto &connection : _connections)
            QObject::disconnect(connection);
        if (_stream && !_closed)
            _stream->cancel();
        _closed = true;
        _stream.reset();
        if (_waiter)
            _waiter->finish(0);
    }

    // The default timeout of milliseconds::max() waits without limit. Queued packets are handed
    // out before closed is reported, so packets that arrived before the close are not lost.
    QCoro::Task<Next> next(std::chrono::milliseconds timeout = std::chrono::milliseconds::max())
    {
        for (;;) {
            if (!_queue.empty()) {
                Next next{Next::arrived, std::move(_queue.front())};
                _queue.pop_front();
                co_return next;
            }
            if (_closed)
                co_return Next{};
            _stream->resume(); // may hand over a buffered packet at once
            // resume can deliver synchronously, so the state is checked again before waiting.
            if (!_queue.empty() || _closed)
                continue;
            // The waiter lives in the coroutine frame. _waiter, a QPointer, exposes it to _wake
            // and release only while next is suspended.
            SignalWaiter waiter{timeout};
            _waiter = &waiter;
            // Any finish, whether from a packet, a close or a release, returns to the top of the
            // loop to re-examine the queue and _closed.
            const int outcome = co_await waiter.result();
            _waiter = nullptr;
            if (outcome == SignalWaiter::timedOut)
                co_return Next{Next::timedOut, {}};
        }
    }

private:
    void _wake()
    {
        if (_waiter)
            _waiter->finish(0);
    }

    std::shared_ptr<TransferPacketStream> _stream;
    std::deque<Packet> _queue;
    bool _closed = false;
    QPointer<SignalWaiter> _waiter;
    QMetaObject::Connection _connections[2];
};

// Whether to encrypt is decided once, here, for the whole transfer. _encrypts later only checks
// that the key is still there.
TransferService::TransferService(std::shared_ptr<TransferPacketStream> stream, std::shared_ptr<PacketSink> sink,
                                 SecurityService *security, TransferCallbacks callbacks, TransferLimits limits)
    : _stream(std::move(stream)), _sink(std::move(sink)), _security(security),
      _secureAtStart(security && security->isSecure()), _callbacks(std::move(callbacks)), _limits(limits)
{
    // Until a reader takes it, the stream holds packets back in the socket, so nothing
    // that arrives between the answer and the start of the reception is lost.
    if (_stream)
        _stream->pause();
}

TransferService::~TransferService() = default;

TransferService::AlignedBuffer::~AlignedBuffer()
{
    std::free(data);
}

// The buffer only grows, in multiples of 4096, and old contents are not copied. For example,
// wanting 5000 bytes allocates 8192.
char *TransferService::AlignedBuffer::reserve(qsizetype wanted)
{
    if (wanted <= size)
        return data;
    constexpr qsizetype page = 4096;
    const qsizetype rounded = (wanted + page - 1) / page * page;
    char *fresh = static_cast<char *>(std::aligned_alloc(page, std::size_t(rounded)));
    if (!fresh)
        throw std::bad_alloc();
    std::free(data);
    data = fresh;
    size = rounded;
    return data;
}

// A transfer that started sealed throws SinkError once the key is gone, rather than continuing
// unsealed.
bool TransferService::_encrypts() const
{
    if (!_secureAtStart)
        return false;
    if (!_security->isSecure())
        throw SinkError("Connection closed: the session key is gone");
    return true;
}

// Handshake frames are never sealed. The header's length counts the sealed size, and _frame is
// reused across writes.
void TransferService::_writeFrame(PacketType type, const QByteArray &payload)
{
    const bool seal = type != PacketType::handshake && _encrypts();
    const qsizetype size = payload.size() + (seal ? SecurityService::sealOverhead : 0);
    _frame.resize(Packet::headerSize + size);
    Packet::writeHeader(_frame.data(), type, std::uint32_t(size));
    if (seal)
        _security->encryptInto(payload.constData(), payload.size(), _frame.data() + Packet::headerSize);
    else
        std::memcpy(_frame.data() + Packet::headerSize, payload.constData(), std::size_t(payload.size()));
    _sink->write(_frame.constData(), _frame.size());
}

// flush is optional so callers can batch frames. Errors are logged and rethrown unchanged.
QCoro::Task<void> TransferService::_sendJson(const json &message, bool flush)
{
    try {
        const std::string text = message.dump();
        _writeFrame(PacketType::json, QByteArray(text.data(), qsizetype(text.size())));
        if (flush)
            co_await _sink->flush();
    } catch (const std::exception &e) {
        log(QStringLiteral("Send error: ") + what(e));
        throw;
    }
}

// Returns size and modification time. QFileInfo follows links, so a link to a file is sent as that
// file.
TransferService::RegularFile TransferService::statRegularFile(const QString &path)
{
    const QFileInfo info(path); // follows links
    if (!info.exists())
        throw FileSystemError(QStringLiteral("File does not exist"), path);
    if (!info.isFile())
        throw FileSystemError(
            QStringLiteral("Folders or package files cannot be sent directly. Zip them first or use FTP/Web Portal."),
            path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// Stops at files.size(), so the last slice may be shorter than count. names must run parallel to
// files, and each file is stat'd, which can throw FileSystemError.
std::vector<transfer::FileInfo> TransferService::buildFileInfos(const QStringList &files, const QStringList &names,
                                                                qsizetype from, qsizetype count)
{
    std::vector<transfer::FileInfo> infos;
    infos.reserve(std::size_t(count));
    for (qsizetype i = from; i < from + count && i < files.size(); ++i) {
        const RegularFile file = statRegularFile(files[i]);
        infos.push_back({names[i], file.size, file.lastModifiedMillis});
    }
    return infos;
}

namespace {
json infosJson(const std::vector<transfer::FileInfo> &infos)
{
    json list = json::array();
    for (const auto &info : infos)
        list.push_back(transfer::fileInfoJson(info));
    return list;
}
} // namespace

QCoro::Task<void> TransferService::sendTransferRequest(QStringList files, std::optional<QString> senderDeviceId,
                                                       QString sessionId, std::optional<QString> targetDeviceId)
{
    auto self = shared_from_this();
    const QStringList names = transfer::buildTransferFileNames(files);
    const transfer::RequestFields fields{sessionId, targetDeviceId, senderDeviceId};
    // The limit holds for the packet as it travels, seal included.
    const qint64 limit = _limits.maxPacketBytes - (_encrypts() ? SecurityService::sealOverhead : 0);
    // The single-message form is used only when the file count is within singleRequestLimit and
    // the serialized JSON fits the limit; otherwise the metadata is paged.
    if (files.size() <= singleRequestLimit) {
        const json request = transfer::transferRequest(fields, infosJson(buildFileInfos(files, names, 0, files.size())));
        if (qint64(request.dump().size()) <= limit) {
            log(QStringLiteral("Sending transfer_request packet..."));
            co_await _sendJson(request, false);
            co_await _sink->flush();
            co_return;
        }
    }
    log(QStringLiteral("Streaming paged transfer metadata..."));
    // The order is start, then every page with each one flushed, then end.
    co_await _sendJson(transfer::transferRequestStart(fields, files.size()), true);
    for (qsizetype i = 0; i < files.size(); i += requestSliceSize)
        co_await _sendMetadataPage(buildFileInfos(files, names, i, requestSliceSize), i / requestSliceSize, sessionId);
    co_await _sendJson(transfer::transferRequestEnd(sessionId), true);
    co_await _sink->flush();
}

// A page that does not fit is split in halves recursively. For example, 100 entries become 50 and
// 50, and each half is split further if needed. A single entry that still does not fit throws.
QCoro::Task<void> TransferService::_sendMetadataPage(std::vector<transfer::FileInfo> infos, qint64 pageIndex,
                                                     QString sessionId)
{
    if (infos.empty())
        co_return;
    const qint64 limit = _limits.maxPacketBytes - (_encrypts() ? SecurityService::sealOverhead : 0);
    const json page = transfer::transferRequestPage(sessionId, pageIndex, infosJson(infos));
    if (qint64(page.dump().size()) <= limit) {
        co_await _sendJson(page, true);
        co_return;
    }
    if (infos.size() == 1)
        throw TransferError(("A selected filename is too large to describe safely: " + infos.front().name).toStdString());
    const auto half = infos.begin() + qsizetype(infos.size() / 2);
    co_await _sendMetadataPage(std::vector<transfer::FileInfo>(infos.begin(), half), pageIndex, sessionId);
    co_await _sendMetadataPage(std::vector<transfer::FileInfo>(half, infos.end()), pageIndex + 1, sessionId);
}

QCoro::Task<void> TransferService::sendTransferResponse(bool accepted, QString sessionId,
                                                        std::optional<json> fileActions, std::optional<QString> reason)
{
    auto self = shared_from_this();
    log(QStringLiteral("Sending transfer_response packet (accepted: %1)...")
            .arg(accepted ? QStringLiteral("true") : QStringLiteral("false")));
    co_await _sendJson(transfer::transferResponse(accepted, sessionId, fileActions, reason), false);
    co_await _sink->flush();
}

QCoro::Task<void> TransferService::sendFiles(QStringList files, std::optional<json> fileActions)
{
    auto self = shared_from_this();
    // Opened before anything is written, so no acknowledgement can slip past.
    PacketReader reader(_stream);
    QString failure;
    try {
        const QStringList names = transfer::buildTransferFileNames(files);
        // Files go strictly in order, and each waits for its acknowledgement before the next
        // begins.
        for (qsizetype i = 0; i < files.size(); ++i)
            co_await _sendOneFile(reader, files[i], names[i], i, files.size(), fileActions);
        co_await _sendJson(transfer::typeOnly("transfer_complete"), true);
    } catch (const SinkError &e) {
        failure = QStringLiteral("Network error: ") + what(e);
    } catch (const FileSystemError &e) {
        failure = QStringLiteral("File error: ") + what(e);
    } catch (const std::exception &e) {
        failure = what(e);
    }
    // Released before the callbacks, so the session reads its socket normally by the time they
    // run.
    reader.release();
    if (!failure.isEmpty()) {
        if (_callbacks.onError)
            _callbacks.onError(failure);
        co_return;
    }
    if (_callbacks.onComplete)
        _callbacks.onComplete(QString::fromLatin1(allFilesSent));
}

QCoro::Task<void> TransferService::_sendOneFile(PacketReader &reader, const QString &path, const QString &name,
                                                qint64 index, qint64 count, const std::optional<json> &actions)
{
    if (!QFileInfo::exists(path))
        throw FileSystemError(QStringLiteral("File does not exist"), path);
    const RegularFile stat = statRegularFile(path);
    // Without actions, json(nullptr) gives overwrite from offset 0.
    const transfer::FileAction action = transfer::actionFor(actions ? *actions : json(nullptr), name, stat.size);
    if (action.kind == transfer::FileAction::skip) {
        log(QStringLiteral("Skipping %1 per receiver request.").arg(name));
        // A skipped file sends no header and is reported complete with 0 bytes.
        if (_callbacks.onFileComplete)
            _callbacks.onFileComplete(name, 0);
        co_return;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()), path);
    if (action.offset > 0 && !file.seek(action.offset))
        throw FileSystemError(QStringLiteral("Could not seek in %1: %2").arg(path, file.errorString()), path);

    // The header carries the resume offset, so the receiver knows where the chunks begin.
    const transfer::FileHeader header{name, stat.size, index, count, stat.lastModifiedMillis, action.offset};
    co_await _sendJson(transfer::fileHeaderJson(header, _secureAtStart), false);
    co_await _sink->flush();

    QElapsedTimer started;
    started.start();
    qint64 done = action.offset;
    qint64 sinceFlush = 0;
    while (done < stat.size) {
        if (_isCancelled)
            throw TransferError("Transfer cancelled");
        // Each chunk is at most chunkSize and never runs past the file size taken by stat.
        const qint64 want = std::min(_limits.chunkSize, stat.size - done);
        // The chunk is read straight into the outgoing frame and sealed where it lies.
        const bool seal = _encrypts();
        const qint64 payload = want + (seal ? SecurityService::sealOverhead : 0);
        char *frame;
        // _frame only grows, so after the first full chunk later chunks reuse its memory.
        if (_frame.size() < Packet::headerSize + payload)
            _frame.resize(Packet::headerSize + payload);
        frame = _frame.data();
        // When sealing, crypto::nonceSize bytes are left ahead of the data in the frame, and
        // encryptInto writes the sealed result starting at the payload.
        char *data = frame + Packet::headerSize + (seal ? crypto::nonceSize : 0);
        const qint64 got = file.read(data, want);
        if (got < 0)
            throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()), path);
        // A read of 0 bytes before done reaches the stat'd size means the file shrank during the
        // send.
        if (got == 0)
            throw FileSystemError(QStringLiteral("%1 became shorter while it was being sent").arg(path), path);
        // The frame length uses the bytes actually read, so a short read still produces a
        // consistent frame.
        const qint64 frameSize = got + (seal ? SecurityService::sealOverhead : 0);
        Packet::writeHeader(frame, PacketType::binary, std::uint32_t(frameSize));
        if (seal)
            _security->encryptInto(data, got, frame + Packet::headerSize);
        try {
            _sink->write(frame, Packet::headerSize + frameSize);
        } catch (const std::exception &e) {
            log(QStringLiteral("Send error: ") + what(e));
            throw;
        }
        sinceFlush += got;
        // Frames are flushed after every flushEvery bytes rather than after each chunk.
        if (sinceFlush >= flushEvery) {
            co_await _sink->flush();
            sinceFlush = 0;
        }
        done += got;
        _reportProgress(name, stat.size, done, started.elapsed(), index, count);
    }
    file.close();
    co_await _sink->flush();
    co_await _waitForFileAck(reader, stat.size, index, name);
    if (_callbacks.onFileComplete)
        _callbacks.onFileComplete(name, stat.size);
}

// Decrypts when the transfer is sealed. Any decryption failure becomes a TransferError, and an
// empty result is skipped by the caller.
std::optional<json> TransferService::_openJson(const Packet &packet)
{
    QByteArray payload = packet.payload;
    if (_encrypts()) {
        try {
            payload = _security->decryptPayload(payload);
        } catch (const std::exception &e) {
            log(QStringLiteral("Decryption failed: ") + what(e));
            throw TransferError("Could not decrypt transfer packet: " + std::string(e.what()));
        }
    }
    return Packet{PacketType::json, payload}.jsonContent();
}

QCoro::Task<void> TransferService::_waitForFileAck(PacketReader &reader, qint64 size, qint64 index, QString name)
{
    using namespace std::chrono;
    // One deadline covers the whole wait, so unrelated packets do not extend it.
    const auto deadline = steady_clock::now() + _limits.ackTimeout;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        // Once the deadline has passed, a zero timeout is used.
        const PacketReader::Next next = co_await reader.next(std::max(left, milliseconds(0)));
        if (next.kind == PacketReader::Next::timedOut)
            throw TransferError(("Timed out waiting for the receiver to acknowledge " + name).toStdString());
        if (next.kind == PacketReader::Next::closed)
            throw TransferError(("Connection closed before receiver acknowledged " + name).toStdString());
        if (_isCancelled)
            throw TransferError("Transfer cancelled");
        if (next.packet.type != PacketType::json)
            continue;
        const auto message = _openJson(next.packet);
        if (!message)
            continue;
        const auto type = message->find("type");
        const std::string kind = type != message->end() && type->is_string() ? type->get<std::string>() : std::string();
        // A reset or abort from the peer ends the send with an error rather than waiting out the
        // timeout.
        if (kind == "session_reset" || kind == "transfer_abort")
            throw TransferError("Transfer cancelled by the other device");
        if (kind != "file_complete_ack")
            continue;
        const transfer::FileAck ack = transfer::readFileAck(*message);
        // Acknowledgements for another name or index are ignored.
        if (ack.name != name || ack.index != index)
            continue;
        // Success requires both ok and a reported size equal to the sent size; any other
        // acknowledgement for this file throws.
        if (ack.ok && ack.size == size)
            co_return;
        throw TransferError(QStringLiteral("Receiver reported incomplete file: %1 (%2/%3 bytes)")
                                .arg(name, ack.size ? QString::number(*ack.size) : QStringLiteral("null"))
                                .arg(size)
                                .toStdString());
    }
}

// Intermediate reports come at most once per progressIntervalMs. The first report and the final
// one, where done equals size, always go out.
void TransferService::_reportProgress(const QString &name, qint64 size, qint64 done, qint64 elapsedMs, qint64 index,
                                      qint64 count)
{
    if (done < size && _lastProgressAt && _lastProgressAt->elapsed() < progressIntervalMs)
        return;
    if (!_lastProgressAt)
        _lastProgressAt.emplace();
    _lastProgressAt->start();
    if (_callbacks.onProgress)
        _callbacks.onProgress(TransferProgress::make(name, size, done, elapsedMs, index, count));
}

QCoro::Task<void> TransferService::receiveFiles(QString folder, std::optional<QString> senderDeviceId)
{
    auto self = shared_from_this();
    log(QStringLiteral("Starting receiveFiles via Packet Stream in ") + folder);
    // Packets are read with no timeout; only a close, a cancel or the receiver's own steps end the
    // loop.
    FileReceiver receiver(folder, senderDeviceId);
    PacketReader reader(_stream);
    QString failure;
    try {
        receiver.prepare();
        for (;;) {
            PacketReader::Next next = co_await reader.next();
            // A cancelled transfer closes the open file and returns without calling onError.
            if (_isCancelled) {
                receiver.closeOpenFile();
                co_return;
            }
            // A close or timeout before completion throws, with the text produced by the receiver.
            if (next.kind != PacketReader::Next::arrived)
                throw TransferError(receiver.endOfStreamError().toStdString());
            Packet &packet = next.packet;
            const bool sealed = packet.type != PacketType::handshake && _encrypts();
            const char *data = packet.payload.constData();
            qsizetype length = packet.payload.size();
            if (sealed) {
                try {
                    // At least 1 byte is reserved, so plain is a valid pointer even for an empty
                    // payload.
                    char *plain = _plain.reserve(std::max<qsizetype>(length, 1));
                    length = _security->decryptInto(data, length, plain);
                    data = plain;
                } catch (const std::exception &e) {
                    log(QStringLiteral("Decryption failed: ") + what(e));
                    throw TransferError("Could not decrypt transfer packet: " + std::string(e.what()));
                }
            }
            FileReceiver::Step step;
            // Binary chunks go to handleData as the decrypted buffer. Other packets are rebuilt as
            // a Packet only when they were decrypted.
            if (packet.type == PacketType::binary)
                step = receiver.handleData(data, length);
            else if (sealed)
                step = receiver.handle(Packet{packet.type, QByteArray(data, length)});
            else
                step = receiver.handle(packet);
            if (const auto &p = step.progress)
                _reportProgress(p->name, p->size, p->done, p->elapsedMs, p->index, p->totalCount);
            // The acknowledgement is sent before the failure check, so the sender receives a
            // not-ok acknowledgement before this side throws.
            if (const auto &ack = step.ack)
                co_await _sendJson(transfer::fileAckJson(ack->name, ack->index, ack->size, ack->ok), true);
            if (step.failure)
                throw TransferError(step.failure->toStdString());
            if (const auto &file = step.fileComplete; file && _callbacks.onFileComplete)
                _callbacks.onFileComplete(file->first, file->second);
            // A remote reset releases the reader and hands control back through
            // onRemoteSessionReset, without calling onError.
            if (step.remoteReset) {
                reader.release();
                if (_callbacks.onRemoteSessionReset)
                    _callbacks.onRemoteSessionReset();
                co_return;
            }
            if (step.resendSessionId && _callbacks.onResendAcceptance)
                co_await _callbacks.onResendAcceptance(*step.resendSessionId);
            if (step.completed) {
                reader.release();
                if (_callbacks.onComplete)
                    _callbacks.onComplete(receiver.folder());
                co_return;
            }
            if (_isCancelled) {
                receiver.closeOpenFile();
                co_return;
            }
        }
    } catch (const std::exception &e) {
        failure = what(e);
    }
    // An exception raised after cancel, such as from the closed connection, is not reported as an
    // error.
    if (_isCancelled) {
        receiver.closeOpenFile();
        co_return;
    }
    log(QStringLiteral("Error during reception: ") + failure);
    receiver.closeOpenFile();
    reader.release();
    if (_callbacks.onError)
        _callbacks.onError(failure);
}

// The flag is set before the connection closes, so loops woken by the close take the cancelled
// path. closeConnection takes precedence over closing the sink directly, and errors are only
// logged.
void TransferService::cancel()
{
    _isCancelled = true;
    try {
        if (_callbacks.closeConnection)
            _callbacks.closeConnection();
        else if (_sink)
            _sink->close();
        log(QStringLiteral("Transfer cancelled"));
    } catch (const std::exception &e) {
        log(QStringLiteral("Error cancelling transfer: ") + what(e));
    }
}

} // namespace tarnquill
