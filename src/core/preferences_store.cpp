/*
 * Keeps preferences as one ordered JSON object in memory, mirrored to a file. The constructor
 * loads the file once. A file that is unreadable or not an object is renamed aside, or, if it
 * cannot be moved, every later write is refused. Readers look a key up and return nothing on a
 * type mismatch. Each setter and remove goes through write or persist on a copy of the object, and
 * the in-memory values are replaced only after the file has been committed, so a failed write
 * leaves both memory and disk as they were.
 */
#include "core/preferences_store.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace tarnquill {

namespace {

const QString component = QStringLiteral("PreferencesStore");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// The first of "x.corrupt", "x.corrupt.1", ... that does not exist yet, so an earlier
// rescued copy is never replaced by a later one.
QString freeCorruptName(const QString &path)
{
    QString candidate = path + QStringLiteral(".corrupt");
    // With "x.corrupt" and "x.corrupt.1" present, the loop returns "x.corrupt.2".
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = path + QStringLiteral(".corrupt.") + QString::number(n);
    return candidate;
}

} // namespace

PreferencesStore::PreferencesStore(const QString &folder) : _path(QDir(folder).filePath(QLatin1String(fileName)))
{
    // Creates the folder up front so the first save has somewhere to put its file.
    QDir().mkpath(folder);
    load();
}

void PreferencesStore::load()
{
    QFile file(_path);
    // No file yet is the normal first run: the store stays an empty object and no rescue happens.
    if (!file.exists())
        return;

    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        try {
            auto parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
            // Valid JSON that is not an object, such as [1,2], is rescued like unparsable bytes.
            if (parsed.is_object()) {
                _values = std::move(parsed);
                return;
            }
            problem = QStringLiteral("the file does not hold a JSON object");
        } catch (const nlohmann::json::exception &e) {
            problem = QString::fromUtf8(e.what());
        }
    }

    const QString aside = freeCorruptName(_path);
    // A successful rename leaves the path free, so the next write creates a fresh file.
    if (QFile::rename(_path, aside)) {
        _corruptCopy = aside;
        logLine(
            component,
            QStringLiteral("Cannot read %1 (%2); kept it as %3 and started with defaults.").arg(_path, problem, aside));
    } else {
        // Neither readable nor movable: refuse to write rather than destroy what is there.
        _unusableReason = problem;
        logLine(
            component,
            QStringLiteral("Cannot read %1 (%2) nor move it aside; settings will not be saved.").arg(_path, problem));
    }
}

const nlohmann::ordered_json *PreferencesStore::find(const QString &key) const
{
    const auto it = _values.find(utf8(key));
    return it == _values.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(const QString &key) const
{
    return find(key) != nullptr;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const auto *v = find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromUtf8(v->get<std::string>());
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const auto *v = find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const auto *v = find(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    // An unsigned value above the qint64 maximum reads as absent rather than wrapping to a
    // negative number.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return v->get<qint64>();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const auto *v = find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(int(v->size()));
    for (const auto &item : *v) {
        // One non-string element makes the whole list absent: ["a", 1] gives nothing, not ["a"].
        if (!item.is_string())
            return std::nullopt;
        list.append(fromUtf8(item.get<std::string>()));
    }
    return list;
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    write(key, PreferenceType::text, utf8(value));
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    write(key, PreferenceType::boolean, value);
}

void PreferencesStore::setInt(const QString &key, qint64 value)
{
    write(key, PreferenceType::integer, value);
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    auto array = nlohmann::ordered_json::array();
    for (const QString &item : value)
        array.push_back(utf8(item));
    write(key, PreferenceType::textList, std::move(array));
}

void PreferencesStore::remove(const QString &key)
{
    // Removing a key that is not there writes nothing, so it also succeeds on an unusable file.
    if (!contains(key))
        return;
    // The key is erased from a copy, and the copy is adopted only after persist() returns without
    // throwing.
    auto next = _values;
    next.erase(utf8(key));
    persist(next);
    _values = std::move(next);
}

void PreferencesStore::write(const QString &key, PreferenceType type, nlohmann::ordered_json value)
{
    // The key and type checks come before any copy or disk access, so a refused write costs
    // nothing.
    const auto declared = preferenceTypeOf(key);
    if (!declared)
        throw PreferencesError("not a preferences key: " + utf8(key));
    if (*declared != type)
        throw PreferencesError("wrong value type for preferences key " + utf8(key));
    auto next = _values;
    next[utf8(key)] = std::move(value);
    persist(next);
    _values = std::move(next);
}

void PreferencesStore::persist(const nlohmann::ordered_json &values)
{
    // An unreadable file that could not be moved aside is never overwritten.
    if (!_unusableReason.isEmpty())
        throw PreferencesError("preferences file is unusable: " + utf8(_unusableReason));

    const std::string text = values.dump(2);
    QSaveFile file(_path);
    // QSaveFile writes to a temporary file and replaces the target only on commit(). If it throws
    // before commit, the old file stays.
    if (!file.open(QIODevice::WriteOnly))
        throw PreferencesError("cannot write " + utf8(_path) + ": " + utf8(file.errorString()));
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw PreferencesError("cannot write " + utf8(_path) + ": " + utf8(file.errorString()));
}

} // namespace tarnquill
