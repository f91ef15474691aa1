#pragma once

#include "core/preference_keys.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace tarnquill {

class PreferencesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value preferences kept in one JSON file ("preferences.json") in the profile
// folder. Every write replaces the file atomically, so a crash leaves either the old or the
// new file, never half of one. A file that does not parse is moved aside as "*.corrupt" and
// the store starts empty; it is never silently overwritten.
class PreferencesStore
{
public:
    static constexpr char fileName[] = "preferences.json";

    explicit PreferencesStore(const QString &folder);

    QString filePath() const { return _path; }
    // Where an unreadable file was moved to when the store opened, if that happened.
    QString corruptCopyPath() const { return _corruptCopy; }

    bool contains(const QString &key) const;
    // A value of another type than asked for reads as absent.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Writes throw PreferencesError when the key is not one the app keeps, the value does not
    // match the key's type, or the file cannot be written; the stored value is then unchanged.
    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

private:
    void load();
    void write(const QString &key, PreferenceType type, nlohmann::ordered_json value);
    void persist(const nlohmann::ordered_json &values);
    const nlohmann::ordered_json *find(const QString &key) const;

    QString _path;
    QString _corruptCopy;
    QString _unusableReason; // set when the file exists but could neither be read nor moved
    nlohmann::ordered_json _values = nlohmann::ordered_json::object();
};

} // namespace tarnquill
