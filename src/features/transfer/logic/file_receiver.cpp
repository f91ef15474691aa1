/*
 * Receives files from decrypted packets into "<name>.partial" inside the receive folder and, once
 * the announced size has arrived, renames each one to its final name. handle routes JSON control
 * messages and passes binary payloads to handleData. A file header goes to _startFile, which
 * decides whether to resume an existing partial file. handleData appends bytes and reports
 * progress, and _finishCurrent with _finishReceivedFile renames the file and sets its modified
 * time. A resume record stored under the partial path ties the partial file to the offered size,
 * modified time and sender. Each call returns a Step for the caller, and file errors are thrown as
 * TransferError.
 */
#include "features/transfer/logic/file_receiver.h"

#include "core/log.h"
#include "features/transfer/logic/resume_record.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tarnquill {

using json = nlohmann::ordered_json;

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("TransferService"), message);
}

// Builds the path from UTF-16 so that non-ASCII names do not pass through the local narrow
// encoding.
std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Because it never returns, callers can use it as the end of a failing branch; the text reads
// "<what> <path>: <reason>".
[[noreturn]] void fileError(const QString &what, const QString &path, const QString &reason)
{
    throw TransferError(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}

// 1 << 20 is 1,048,576 bytes, so the open file is flushed about once per MiB written and not after
// every packet.
constexpr qint64 flushEvery = 1 << 20;

} // namespace

FileReceiver::FileReceiver(QString folder, std::optional<QString> senderDeviceId)
    : _folder(folder.trimmed()), _senderDeviceId(std::move(senderDeviceId))
{}

FileReceiver::~FileReceiver()
{
    closeOpenFile();
}

// Joins without checking; callers pass names that have already gone through safeBaseName.
QString FileReceiver::pathFor(const QString &fileName) const
{
    return _folder + QLatin1Char('/') + fileName;
}

void FileReceiver::prepare()
{
    if (!QDir().mkpath(_folder))
        fileError(QStringLiteral("Could not create the receive folder"), _folder,
                  QStringLiteral("permission denied or not a folder"));
}

void FileReceiver::closeOpenFile()
{
    if (_file.isOpen())
        _file.close();
}

// Gives the short text when no file is open; otherwise it names the file and the byte counts, for
// example "(400/1000 bytes)".
QString FileReceiver::endOfStreamError() const
{
    if (!_file.isOpen())
        return QStringLiteral("Connection closed before transfer completed");
    return QStringLiteral("Connection closed before %1 finished (%2/%3 bytes)")
        .arg(_header.name)
        .arg(_received)
        .arg(_header.size);
}

FileReceiver::Step FileReceiver::handle(const Packet &packet)
{
    // Packets that are not JSON, JSON that does not parse, and unknown or missing "type" values
    // all give an empty Step, so they are ignored.
    if (packet.type == PacketType::binary)
        return handleData(packet.payload.constData(), packet.payload.size());
    if (packet.type != PacketType::json)
        return {};
    const auto message = packet.jsonContent();
    if (!message)
        return {};
    const auto type = message->find("type");
    const std::string kind = type != message->end() && type->is_string() ? type->get<std::string>() : std::string();
    Step step;
    // Closing leaves the partial file and its record on disk, so a later offer of the same file
    // can resume from it.
    if (kind == "session_reset" || kind == "transfer_abort") {
        closeOpenFile();
        step.remoteReset = true;
    } else if (kind == "transfer_request" || kind == "transfer_request_start") {
        const auto id = message->find("session_id");
        if (id != message->end() && id->is_string())
            step.resendSessionId = QString::fromStdString(id->get<std::string>());
    } else if (kind == "file_transfer_v1") {
        return _startFile(*message);
    } else if (kind == "transfer_complete") {
        log(QStringLiteral("Transfer Complete Signal Received."));
        closeOpenFile();
        step.completed = true;
    }
    return step;
}

FileReceiver::Step FileReceiver::_startFile(const json &message)
{
    // A file still open from an earlier header is closed and left as a partial file.
    closeOpenFile();
    _header = transfer::readFileHeader(message);
    const auto base = transfer::safeBaseName(_header.name);
    // A name that safeBaseName rejects ends the whole reception with an error instead of being
    // skipped.
    if (!base)
        throw TransferError("Refusing unsafe file name from the sender: " + _header.name.toStdString());
    _baseName = *base;
    _partialPath = pathFor(_baseName + QStringLiteral(".partial"));
    log(QStringLiteral("Start receiving file: %1 (%2 bytes)").arg(_baseName).arg(_header.size));

    // This is what a stored resume record must equal for the partial bytes to be kept.
    const ResumeRecord offered{_header.size, _header.lastModifiedMillis, _senderDeviceId};
    const QFileInfo partial(_partialPath);
    // The sender's offset is kept only if it equals the partial file's current size (0 when there
    // is none) and is not past the announced size. For example, a 400-byte partial file with
    // startOffset 400 and size 1000 resumes at 400, but startOffset 300 starts over at 0.
    qint64 offset = _header.startOffset;
    if (offset != (partial.exists() ? partial.size() : 0) || offset > _header.size)
        offset = 0;
    if (offset > 0 && ResumeRecord::read(_partialPath) != offered)
        offset = 0;

    _file.setFileName(_partialPath);
    // Append keeps the bytes that were verified above; Truncate empties any stale partial file.
    const QIODevice::OpenMode mode = offset > 0 ? QIODevice::WriteOnly | QIODevice::Append
                                                : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!_file.open(mode | QIODevice::Unbuffered))
        fileError(QStringLiteral("Could not open"), _partialPath, _file.errorString());
    // A resumed file already has a matching record. A fresh start removes any old record so that
    // it cannot vouch for the new bytes.
    _recordWritten = offset > 0;
    if (offset == 0)
        ResumeRecord::remove(_partialPath);
    _received = offset;
    _sinceFlush = 0;
    _started.start();

    // Covers a size of 0, or an offset equal to the size, where no binary packet will follow.
    if (_received >= _header.size) {
        // Nothing to wait for: an empty file, or one whose every byte is already here.
        closeOpenFile();
        return _finishCurrent(true);
    }
    return {};
}

FileReceiver::Step FileReceiver::handleData(const char *data, qint64 length)
{
    if (!_file.isOpen()) {
        log(QStringLiteral("Received binary packet but no file is open. Ignored."));
        return {};
    }
    // Computed before the write. A file that completes with its first chunk therefore never gets a
    // resume record.
    const bool completes = _received + length >= _header.size;
    if (!completes && !_recordWritten) {
        // From here on the partial file holds an unfinished file worth resuming.
        ResumeRecord{_header.size, _header.lastModifiedMillis, _senderDeviceId}.write(_partialPath);
        _recordWritten = true;
    }
    // On a short write the bytes already written stay in the partial file, which is closed before
    // the throw.
    if (_file.write(data, length) != length) {
        const QString reason = _file.errorString();
        closeOpenFile();
        fileError(QStringLiteral("Could not write"), _partialPath, reason);
    }
    _sinceFlush += length;
    if (_sinceFlush >= flushEvery) {
        _file.flush();
        _sinceFlush = 0;
    }
    _received += length;

    Step step;
    step.progress = Progress{_header.name, _header.size, _received, _started.elapsed(), _header.index,
                             _header.totalCount};
    if (!completes)
        return step;
    closeOpenFile();
    // For example, size 1000 with 900 received and a 200-byte chunk gives 1100: the ack is sent
    // with ok false, the failure text is set, and there is no rename and no fileComplete.
    if (_received > _header.size) {
        // More bytes than announced: the file is not what was offered. It stays a partial
        // file and an existing file of that name is left alone.
        step.ack = Ack{_header.name, _header.index, _received, false};
        step.failure = QStringLiteral("Received more data than announced for %1 (%2/%3 bytes)")
                           .arg(_header.name)
                           .arg(_received)
                           .arg(_header.size);
        return step;
    }
    Step finished = _finishCurrent(true);
    // Carries the final progress, for example 1000/1000, into the step that also holds the ack.
    finished.progress = step.progress;
    return finished;
}

FileReceiver::Step FileReceiver::_finishCurrent(bool ok)
{
    // Renames first. A failed rename throws, so no ack or fileComplete is returned for a file that
    // is not in place.
    _finishReceivedFile();
    Step step;
    step.ack = Ack{_header.name, _header.index, _received, ok};
    step.fileComplete = std::make_pair(_header.name, _header.size);
    log(QStringLiteral("Finished file ") + _header.name);
    return step;
}

void FileReceiver::_finishReceivedFile()
{
    const QString finalPath = pathFor(_baseName);
    // rename() replaces an existing file in one step, so it is never lost before the new
    // one is in place.
    std::error_code error;
    std::filesystem::rename(nativePath(_partialPath), nativePath(finalPath), error);
    if (error)
        fileError(QStringLiteral("Could not rename"), _partialPath, QString::fromStdString(error.message()));
    // Removed only after the rename, because a failed rename leaves a partial file that can still
    // be resumed.
    ResumeRecord::remove(_partialPath);
    _recordWritten = false;
    // The modified time is optional, and failing to set it is only logged; the file stays
    // received.
    if (!_header.lastModifiedMillis)
        return;
    using namespace std::chrono;
    // Milliseconds since the Unix epoch become a system time and are then converted to the
    // filesystem clock that last_write_time expects.
    const auto sys = sys_time<milliseconds>(milliseconds(*_header.lastModifiedMillis));
    std::filesystem::last_write_time(nativePath(finalPath), file_clock::from_sys(sys), error);
    if (error)
        log(QStringLiteral("Could not preserve modified date for %1: %2")
                .arg(_baseName, QString::fromStdString(error.message())));
}

} // namespace tarnquill
