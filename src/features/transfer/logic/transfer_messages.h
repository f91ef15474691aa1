#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace tarnquill {

// A transfer message that cannot be read, or a value in it the transfer cannot use.
class TransferError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace transfer {

// The names files travel under: each path's file name, made unique without regard to
// letter case by numbering the stem (photo.jpg, photo_2.jpg, photo_3.jpg).
QStringList buildTransferFileNames(const QStringList &paths);

// The file name a transfer name is stored under: its last component after splitting at
// both "/" and "\". Nothing when that is empty, "." or "..", or holds a control character,
// so a name from the peer can never point outside the receive folder.
std::optional<QString> safeBaseName(const QString &transferName);

// What the receiver asked the sender to do with one file.
struct FileAction
{
    enum Kind { overwrite, skip, resume };
    Kind kind = overwrite;
    qint64 offset = 0;
};
// The action for `name` in a transfer_response's `actions` (null: overwrite from 0). An
// offset outside the file becomes 0.
FileAction actionFor(const nlohmann::ordered_json &actions, const QString &name, qint64 fileSize);
bool isSkipAction(const nlohmann::ordered_json &entry);

// The header announcing one file (file_transfer_v1).
struct FileHeader
{
    QString name;
    qint64 size = 0;
    qint64 index = 0;
    qint64 totalCount = 0;
    std::optional<qint64> lastModifiedMillis;
    qint64 startOffset = 0;
};
// Throws TransferError for a missing or wrongly typed value, a negative size or offset,
// or a modification time outside the supported range.
FileHeader readFileHeader(const nlohmann::ordered_json &message);

// file_complete_ack. Throws TransferError for a wrongly typed value.
struct FileAck
{
    std::optional<QString> name;
    std::optional<qint64> index;
    std::optional<qint64> size;
    bool ok = false;
};
FileAck readFileAck(const nlohmann::ordered_json &message);

// One entry of a request's `files`.
struct FileInfo
{
    QString name;
    qint64 size = 0;
    qint64 lastModifiedMillis = 0;
};
nlohmann::ordered_json fileInfoJson(const FileInfo &info);

struct RequestFields
{
    QString sessionId;
    std::optional<QString> targetDeviceId;
    std::optional<QString> senderDeviceId;
};
nlohmann::ordered_json transferRequest(const RequestFields &fields, const nlohmann::ordered_json &files);
nlohmann::ordered_json transferRequestStart(const RequestFields &fields, qint64 totalCount);
nlohmann::ordered_json transferRequestPage(const QString &sessionId, qint64 pageIndex,
                                           const nlohmann::ordered_json &files);
nlohmann::ordered_json transferRequestEnd(const QString &sessionId);
nlohmann::ordered_json transferResponse(bool accepted, const QString &sessionId,
                                        const std::optional<nlohmann::ordered_json> &actions,
                                        const std::optional<QString> &reason);
nlohmann::ordered_json fileHeaderJson(const FileHeader &header, bool encrypted);
nlohmann::ordered_json fileAckJson(const QString &name, qint64 index, qint64 size, bool ok);
nlohmann::ordered_json typeOnly(const char *type);

} // namespace transfer
} // namespace tarnquill
