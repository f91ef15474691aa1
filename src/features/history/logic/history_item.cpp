#include "features/history/logic/history_item.h"

#include "core/local_time.h"
#include "core/uuid.h"

#include <stdexcept>

namespace tarnquill {

namespace {

using json = nlohmann::ordered_json;

json optionalText(const std::optional<QString> &text)
{
    return text ? json(text->toStdString()) : json(nullptr);
}

const json &member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw std::invalid_argument(std::string("missing ") + key);
    return *it;
}

QString text(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_string())
        throw std::invalid_argument(std::string(key) + " is not a string");
    return QString::fromStdString(value.get<std::string>());
}

qint64 integer(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_number_integer())
        throw std::invalid_argument(std::string(key) + " is not an integer");
    return value.get<qint64>();
}

std::optional<QString> optionalTextOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string(key) + " is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

HistoryItem HistoryItem::completedNow(QString fileName, qint64 size, QString deviceName, TransferDirection direction,
                                      std::optional<QString> sessionId, std::optional<QString> routeLabel,
                                      std::optional<QString> receivedFilePath)
{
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
    object["status"] = int(status);
    object["direction"] = int(direction);
    object["sessionId"] = optionalText(sessionId);
    object["routeLabel"] = optionalText(routeLabel);
    object["receivedFilePath"] = optionalText(receivedFilePath);
    return object;
}

HistoryItem HistoryItem::fromJson(const nlohmann::ordered_json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("not an object");
    HistoryItem item;
    item.id = text(object, "id");
    item.fileName = text(object, "fileName");
    item.fileSizeBytes = integer(object, "fileSizeBytes");
    item.deviceName = text(object, "deviceName");
    const auto time = fromLocalIsoText(text(object, "timestamp"));
    if (!time)
        throw std::invalid_argument("timestamp is not an ISO 8601 date-time");
    item.timestamp = *time;
    const qint64 status = integer(object, "status");
    const qint64 direction = integer(object, "direction");
    if (status < 0 || status > 2 || direction < 0 || direction > 1)
        throw std::invalid_argument("status or direction out of range");
    item.status = TransferStatus(status);
    item.direction = TransferDirection(direction);
    item.sessionId = optionalTextOf(object, "sessionId");
    item.routeLabel = optionalTextOf(object, "routeLabel");
    item.receivedFilePath = optionalTextOf(object, "receivedFilePath");
    return item;
}

} // namespace tarnquill
