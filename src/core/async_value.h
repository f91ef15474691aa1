#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tarnquill {

// The value of a holder whose content is read or written asynchronously: loading, data or
// error. An error keeps no value; readers treat it like a holder with no data yet.
template <typename T> class AsyncValue
{
public:
    enum class Kind { loading, data, error };

    static AsyncValue loading() { return AsyncValue(Kind::loading, std::nullopt, {}); }
    static AsyncValue data(T value) { return AsyncValue(Kind::data, std::move(value), {}); }
    static AsyncValue error(QString message) { return AsyncValue(Kind::error, std::nullopt, std::move(message)); }

    Kind kind() const { return _kind; }
    bool isLoading() const { return _kind == Kind::loading; }
    bool hasData() const { return _kind == Kind::data; }
    bool hasError() const { return _kind == Kind::error; }

    // Only meaningful when hasData().
    const T &value() const { return *_value; }
    T valueOr(T fallback) const { return hasData() ? *_value : std::move(fallback); }
    const QString &errorMessage() const { return _error; }

    bool operator==(const AsyncValue &) const = default;

private:
    AsyncValue(Kind kind, std::optional<T> value, QString error)
        : _kind(kind), _value(std::move(value)), _error(std::move(error))
    {}

    Kind _kind;
    std::optional<T> _value;
    QString _error;
};

} // namespace tarnquill
