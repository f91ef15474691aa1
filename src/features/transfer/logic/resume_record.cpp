/*
 * Keeps a partial file's ResumeRecord as JSON in a file beside it, at the partial path with
 * ".info" appended, so "/dl/a.bin.part" uses "/dl/a.bin.part.info". read returns nothing for a
 * missing, unparseable or incomplete record, write throws TransferError when the file cannot be
 * written, and remove deletes it.
 */
#include "features/transfer/logic/resume_record.h"

#include "core/json_fields.h"
#include "features/transfer/logic/transfer_messages.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace tarnquill {

using json = nlohmann::ordered_json;

QString ResumeRecord::pathFor(const QString &partialPath)
{
    return partialPath + QStringLiteral(".info");
}

std::optional<ResumeRecord> ResumeRecord::read(const QString &partialPath)
{
    QFile file(pathFor(partialPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        // Reads at most 4096 bytes; a parse error or a missing "size" throws and is caught below
        // as no record.
        const json object = json::parse(file.read(4096).toStdString());
        ResumeRecord record;
        record.size = jsonfield::requiredInteger(object, "size");
        record.lastModifiedMillis = jsonfield::optionalInteger(object, "last_modified_millis");
        record.senderDeviceId = jsonfield::optionalText(object, "sender_device_id");
        return record;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void ResumeRecord::write(const QString &partialPath) const
{
    json object;
    object["size"] = size;
    // Absent values are written as null, so every key is present in each record written here.
    object["last_modified_millis"] = lastModifiedMillis ? json(*lastModifiedMillis) : json(nullptr);
    object["sender_device_id"] = jsonfield::textOrNull(senderDeviceId);
    const std::string text = object.dump();
    // A torn record reads as none, which only means starting the file over.
    QFile file(pathFor(partialPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) < 0)
        throw TransferError("Could not write " + pathFor(partialPath).toStdString() + ": " +
                            file.errorString().toStdString());
}

void ResumeRecord::remove(const QString &partialPath)
{
    // The result is not checked, so removing a record that does not exist does nothing.
    QFile::remove(pathFor(partialPath));
}

} // namespace tarnquill
