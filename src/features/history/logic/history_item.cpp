/*
 * Builds, serializes and parses single transfer-history records. completedNow stamps a new
 * completed record with a random id and the current time, and toJson writes it as an ordered JSON
 * object. fromJson reads one back, rejecting anything but an object and enum codes outside their
 * ranges.
 */
#include "features/history/logic/history_item.h"

#include "core/json_fields.h"
#include "core/local_time.h"
#include "core/uuid.h"

#include <stdexcept>

namespace tarnquill {

using json = nlohmann::ordered_json;
using namespace jsonfield;

HistoryItem HistoryItem::completedNow(QString fileName, qint64 size, QString deviceName, TransferDirection direction,
                                      std::optional<QString> sessionId, std::optional<QString> routeLabel,
                                      std::optional<QString> receivedFilePath)
{
    // The arguments follow HistoryItem's field declaration order, since this is aggregate
    // initialization.
    return HistoryItem{createUuidV4(),
                       std::move(fileName),
                       size,
                       std::move(deviceName),
                       QDateTime::currentDateTime(),
                       TransferStatus::completed,
                       direction,
                       std::move(sessionId),
                       std::move(routeLabel),
                       std::move(receivedFilePath)};
}

nlohmann::ordered_json HistoryItem::toJson() const
{
    json object;
    object["id"] = id.toStdString();
    object["fileName"] = fileName.toStdString();
    object["fileSizeBytes"] = fileSizeBytes;
    object["deviceName"] = deviceName.toStdString();
    object["timestamp"] = toLocalIsoText(timestamp).toStdString();
    // Enums are written as their integer positions, so reordering TransferStatus or
    // TransferDirection would change how saved records read back.
    object["status"] = int(status);
    object["direction"] = int(direction);
    // The three optional fields go through textOrNull, so each key is written even when the value
    // is absent.
    object["sessionId"] = textOrNull(sessionId);
    object["routeLabel"] = textOrNull(routeLabel);
    object["receivedFilePath"] = textOrNull(receivedFilePath);
    return object;
}

HistoryItem HistoryItem::fromJson(const nlohmann::ordered_json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("not an object");
    HistoryItem item;
    item.id = requiredText(object, "id");
    item.fileName = requiredText(object, "fileName");
    item.fileSizeBytes = requiredInteger(object, "fileSizeBytes");
    item.deviceName = requiredText(object, "deviceName");
    item.timestamp = requiredTime(object, "timestamp");
    const qint64 status = requiredInteger(object, "status");
    const qint64 direction = requiredInteger(object, "direction");
    // The bounds match the enumerators (status 0–2, direction 0–1); a stored status of 3 throws
    // here instead of being cast into a value no enumerator names.
    if (status < 0 || status > 2 || direction < 0 || direction > 1)
        throw std::invalid_argument("status or direction out of range");
    item.status = TransferStatus(status);
    item.direction = TransferDirection(direction);
    item.sessionId = optionalText(object, "sessionId");
    item.routeLabel = optionalText(object, "routeLabel");
    item.receivedFilePath = optionalText(object, "receivedFilePath");
    return item;
}

} // namespace tarnquill
