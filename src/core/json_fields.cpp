/*
 * Reads typed members out of JSON objects and writes optional text back. Each optional reader
 * looks the member up through present(), so absent and null both read as none, then checks the
 * JSON type and throws std::invalid_argument naming the key on a mismatch. The required readers
 * are built on the optional ones, so a missing, null or wrongly typed member gives the same "key
 * is not ..." message. requiredTime then also runs the text through the local ISO date-time
 * reader.
 */
#include "core/json_fields.h"

#include "core/local_time.h"

#include <stdexcept>

namespace tarnquill::jsonfield {

using json = nlohmann::ordered_json;

namespace {

// The member, or nothing when it is absent or null.
const json *present(const json &object, const char *key)
{
    // An explicit null is folded into "absent" here, so every caller treats {"k": null} exactly
    // like a missing "k".
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw std::invalid_argument(std::string(key) + " is not " + expected);
}

} // namespace

std::optional<QString> optionalText(const json &object, const char *key)
{
    const json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> optionalBool(const json &object, const char *key)
{
    const json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<qint64> optionalInteger(const json &object, const char *key)
{
    const json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    // is_number_integer() is true for both signed and unsigned JSON integers, so a 1.0 is refused
    // but any whole number is read as qint64.
    return value->get<qint64>();
}

QString requiredText(const json &object, const char *key)
{
    // A null or absent member falls through to the same "is not a string" error as a number would.
    const auto value = optionalText(object, key);
    if (!value)
        wrongType(key, "a string");
    return *value;
}

qint64 requiredInteger(const json &object, const char *key)
{
    const auto value = optionalInteger(object, key);
    if (!value)
        wrongType(key, "an integer");
    return *value;
}

QDateTime requiredTime(const json &object, const char *key)
{
    // A string that does not match the local ISO form, such as "15/12/2026", fails here even
    // though requiredText accepted it.
    const auto time = fromLocalIsoText(requiredText(object, key));
    if (!time)
        wrongType(key, "an ISO 8601 date-time");
    return *time;
}

json textOrNull(const std::optional<QString> &text)
{
    // nullopt is stored as JSON null, which present() reads back as none, so an optional text
    // round-trips.
    return text ? json(text->toStdString()) : json(nullptr);
}

} // namespace tarnquill::jsonfield
