#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnquill::jsonfield {

// Members of JSON objects read from disk or from peers. A required member that is absent
// or of the wrong type throws std::invalid_argument; an optional one reads as none when it
// is absent or null, and throws when it has the wrong type.
QString requiredText(const nlohmann::ordered_json &object, const char *key);
qint64 requiredInteger(const nlohmann::ordered_json &object, const char *key);
// A local ISO 8601 date-time text.
QDateTime requiredTime(const nlohmann::ordered_json &object, const char *key);
std::optional<QString> optionalText(const nlohmann::ordered_json &object, const char *key);
std::optional<bool> optionalBool(const nlohmann::ordered_json &object, const char *key);
std::optional<qint64> optionalInteger(const nlohmann::ordered_json &object, const char *key);

// The stored form of an optional text: the text or null.
nlohmann::ordered_json textOrNull(const std::optional<QString> &text);

} // namespace tarnquill::jsonfield
