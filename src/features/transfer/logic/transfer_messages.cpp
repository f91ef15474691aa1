/*
 * Builds and reads the JSON messages of the transfer protocol. These are the request (whole, or as
 * start, pages and end), the response with per-file actions, the per-file header and the
 * completion acknowledgement. Readers go through member, requiredInteger and optionalInteger,
 * which treat a JSON null like a missing key and throw TransferError on a wrong type. A malformed
 * message therefore ends in one exception type. Writers use ordered_json, so keys go out in the
 * order they are set. The file also derives unique outgoing file names and the local name for an
 * incoming one.
 */
#include "features/transfer/logic/transfer_messages.h"

#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace tarnquill::transfer {

using json = nlohmann::ordered_json;

namespace {

// Qt converts to UTF-8 here, which is the encoding every outgoing name and id takes.
std::string toStd(const QString &text)
{
    return text.toStdString();
}

// An empty optional still writes its key, with a JSON null value.
json textOrNull(const std::optional<QString> &text)
{
    return text ? json(toStd(*text)) : json(nullptr);
}

// For example, invalid("size", "an integer") throws "Invalid transfer message: size is not an
// integer".
[[noreturn]] void invalid(const char *key, const char *expected)
{
    throw TransferError(std::string("Invalid transfer message: ") + key + " is not " + expected);
}

// A null value counts as absent. The returned pointer points into message and is valid only while
// message lives.
const json *member(const json &message, const char *key)
{
    const auto it = message.find(key);
    return it == message.end() || it->is_null() ? nullptr : &*it;
}

// A floating value such as 3.0 fails is_number_integer and is rejected, not rounded.
qint64 requiredInteger(const json &message, const char *key)
{
    const json *value = member(message, key);
    if (!value || !value->is_number_integer())
        invalid(key, "an integer");
    return value->get<qint64>();
}

std::optional<qint64> optionalInteger(const json &message, const char *key)
{
    const json *value = member(message, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        invalid(key, "an integer");
    return value->get<qint64>();
}

// Milliseconds a date can be away from the epoch and still be a real date everywhere.
constexpr double maxMillis = 8.64e15;

} // namespace

// Duplicates are detected on lower-cased names. For example, a/Photo.jpg, b/photo.jpg and
// c/photo.jpg become Photo.jpg, photo_2.jpg and photo_3.jpg.
QStringList buildTransferFileNames(const QStringList &paths)
{
    QStringList names;
    QSet<QString> used;
    names.reserve(paths.size());
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        QString chosen = name;
        if (used.contains(name.toLower())) {
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            // The dot must come after the first character. ".bashrc" therefore has no extension
            // and becomes ".bashrc_2", and "README" becomes "README_2".
            const QString stem = dot > 0 ? name.left(dot) : name;
            const QString extension = dot > 0 ? name.mid(dot) : QString();
            // Numbering starts at 2 and stops at the first free name. Each chosen name also enters
            // used, so a later literal photo_2.jpg becomes photo_2_2.jpg.
            for (int n = 2;; ++n) {
                chosen = stem + QLatin1Char('_') + QString::number(n) + extension;
                if (!used.contains(chosen.toLower()))
                    break;
            }
        }
        used.insert(chosen.toLower());
        names.append(chosen);
    }
    return names;
}

std::optional<QString> safeBaseName(const QString &transferName)
{
    // lastIndexOf gives -1 when a separator is absent, so cut + 1 is 0 and the whole name is kept.
    // For example, "a\\b/../c.txt" gives "c.txt".
    const qsizetype cut =
        std::max(transferName.lastIndexOf(QLatin1Char('/')), transferName.lastIndexOf(QLatin1Char('\\')));
    const QString base = transferName.mid(cut + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : base) {
        // Only characters below 0x20 and DEL are refused; every other character passes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return base;
}

// Accepts both the short form "skip" and the object form {"action": "skip"}.
bool isSkipAction(const json &entry)
{
    if (entry.is_string())
        return entry.get<std::string>() == "skip";
    if (entry.is_object()) {
        const auto action = entry.find("action");
        return action != entry.end() && action->is_string() && action->get<std::string>() == "skip";
    }
    return false;
}

// When actions is not an object or has no entry for name, the result is overwrite from offset 0.
FileAction actionFor(const json &actions, const QString &name, qint64 fileSize)
{
    FileAction result;
    if (!actions.is_object())
        return result;
    const auto it = actions.find(toStd(name));
    if (it == actions.end())
        return result;
    // A string entry can only select skip; any other string leaves overwrite.
    if (it->is_string()) {
        if (it->get<std::string>() == "skip")
            result.kind = FileAction::skip;
        return result;
    }
    if (!it->is_object())
        return result;
    // An unknown action string keeps overwrite, but the offset is still read below.
    const auto action = it->find("action");
    if (action != it->end() && action->is_string()) {
        const std::string kind = action->get<std::string>();
        if (kind == "skip")
            result.kind = FileAction::skip;
        else if (kind == "resume")
            result.kind = FileAction::resume;
    }
    const auto offset = it->find("offset");
    if (offset != it->end() && offset->is_number()) {
        if (offset->is_number_integer())
            result.offset = offset->get<qint64>();
        else {
            // Floating offsets are truncated. Non-finite values and values beyond ±9e18 become 0,
            // which keeps the cast inside the range of qint64.
            const double value = std::trunc(offset->get<double>());
            result.offset = std::isfinite(value) && std::abs(value) < 9e18 ? qint64(value) : 0;
        }
    }
    // An offset equal to fileSize is kept, meaning there is nothing left to send. For a 100-byte
    // file, an offset of 150 becomes 0.
    if (result.offset < 0 || result.offset > fileSize)
        result.offset = 0;
    return result;
}

// name, size, total_count and index are required and checked in that order, so the first bad one
// decides the message of the exception.
FileHeader readFileHeader(const json &message)
{
    FileHeader header;
    const json *name = member(message, "name");
    if (!name || !name->is_string())
        invalid("name", "a string");
    header.name = QString::fromStdString(name->get<std::string>());
    header.size = requiredInteger(message, "size");
    header.totalCount = requiredInteger(message, "total_count");
    header.index = requiredInteger(message, "index");
    if (header.size < 0)
        throw TransferError("Invalid transfer message: size is negative");
    // A non-numeric last_modified_millis is ignored and leaves the time unset. A numeric one must
    // be finite and within maxMillis.
    if (const json *modified = member(message, "last_modified_millis"); modified && modified->is_number()) {
        const double value = modified->get<double>();
        if (!std::isfinite(value) || std::abs(value) > maxMillis)
            throw TransferError("Invalid transfer message: last_modified_millis is out of range");
        header.lastModifiedMillis =
            modified->is_number_integer() ? modified->get<qint64>() : qint64(std::trunc(value));
    }
    // A negative start_offset is clamped to 0 instead of being rejected.
    header.startOffset = optionalInteger(message, "start_offset").value_or(0);
    if (header.startOffset < 0)
        header.startOffset = 0;
    return header;
}

// Every field is optional. ok stays false when it is absent, so an acknowledgement without it
// counts as failed.
FileAck readFileAck(const json &message)
{
    FileAck ack;
    if (const json *name = member(message, "name")) {
        if (!name->is_string())
            invalid("name", "a string");
        ack.name = QString::fromStdString(name->get<std::string>());
    }
    ack.index = optionalInteger(message, "index");
    ack.size = optionalInteger(message, "size");
    if (const json *ok = member(message, "ok")) {
        if (!ok->is_boolean())
            invalid("ok", "a boolean");
        ack.ok = ok->get<bool>();
    }
    return ack;
}

json fileInfoJson(const FileInfo &info)
{
    json object;
    object["name"] = toStd(info.name);
    object["size"] = info.size;
    object["last_modified_millis"] = info.lastModifiedMillis;
    return object;
}

// The single-message form: the whole file list in one packet, with operation_id null and both
// flags false.
json transferRequest(const RequestFields &fields, const json &files)
{
    json message;
    message["type"] = "transfer_request";
    message["session_id"] = toStd(fields.sessionId);
    message["files"] = files;
    message["target_device_id"] = textOrNull(fields.targetDeviceId);
    message["sender_device_id"] = textOrNull(fields.senderDeviceId);
    message["operation_id"] = nullptr;
    message["is_continuation"] = false;
    message["has_more_batches"] = false;
    return message;
}

// Carries total_count but no files; transfer_request_page messages bring the entries and
// transfer_request_end closes the list.
json transferRequestStart(const RequestFields &fields, qint64 totalCount)
{
    json message;
    message["type"] = "transfer_request_start";
    message["session_id"] = toStd(fields.sessionId);
    message["total_count"] = totalCount;
    message["target_device_id"] = textOrNull(fields.targetDeviceId);
    message["sender_device_id"] = textOrNull(fields.senderDeviceId);
    message["operation_id"] = nullptr;
    message["is_continuation"] = false;
    message["has_more_batches"] = false;
    return message;
}

json transferRequestPage(const QString &sessionId, qint64 pageIndex, const json &files)
{
    json message;
    message["type"] = "transfer_request_page";
    message["session_id"] = toStd(sessionId);
    message["page_index"] = pageIndex;
    message["files"] = files;
    return message;
}

json transferRequestEnd(const QString &sessionId)
{
    json message;
    message["type"] = "transfer_request_end";
    message["session_id"] = toStd(sessionId);
    return message;
}

// actions is always present, as null when there are none, while reason is written only when given.
json transferResponse(bool accepted, const QString &sessionId, const std::optional<json> &actions,
                      const std::optional<QString> &reason)
{
    json message;
    message["type"] = "transfer_response";
    message["session_id"] = toStd(sessionId);
    message["accepted"] = accepted;
    message["actions"] = actions ? *actions : json(nullptr);
    if (reason)
        message["reason"] = toStd(*reason);
    return message;
}

json fileHeaderJson(const FileHeader &header, bool encrypted)
{
    json message;
    message["type"] = "file_transfer_v1";
    // For example, index 0, size 1024 and photo.jpg give file_id "0:1024:photo.jpg".
    message["file_id"] = toStd(QStringLiteral("%1:%2:%3").arg(header.index).arg(header.size).arg(header.name));
    message["name"] = toStd(header.name);
    message["size"] = header.size;
    message["index"] = header.index;
    message["total_count"] = header.totalCount;
    message["encrypted"] = encrypted;
    message["start_offset"] = header.startOffset;
    // A header without a modification time sends 0.
    message["last_modified_millis"] = header.lastModifiedMillis.value_or(0);
    return message;
}

json fileAckJson(const QString &name, qint64 index, qint64 size, bool ok)
{
    json message;
    message["type"] = "file_complete_ack";
    message["name"] = toStd(name);
    message["index"] = index;
    message["size"] = size;
    message["ok"] = ok;
    return message;
}

json typeOnly(const char *type)
{
    json message;
    message["type"] = type;
    return message;
}

} // namespace tarnquill::transfer
