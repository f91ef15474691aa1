/*
 * Keeps the transfer history in memory and in the preferences store under one key, loading it once
 * at construction. New entries wait in a pending list; a single-shot publish timer moves them,
 * newest first, to the front of the published list. Each publish starts a save timer that every
 * later publish restarts. flush publishes, serializes the whole list and writes it. Removal and
 * clearing publish pending entries first, then replace the list and flush at once.
 */
#include "features/history/providers/history_notifier.h"

#include "core/log.h"
#include "core/preferences_store.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tarnquill {

namespace {
const QString component = QStringLiteral("HistoryNotifier");
const QString key = QLatin1String(prefkeys::transferHistory);

// An absent, empty or already missing path counts as deleted; only a failed QFile::remove returns
// false.
bool deleteFile(const std::optional<QString> &path)
{
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return true;
    return QFile::remove(*path);
}
} // namespace

HistoryNotifier::HistoryNotifier(PreferencesStore &store, QObject *parent) : Notifier({}, parent), _store(store)
{
    _publishTimer.setSingleShot(true);
    _publishTimer.setInterval(publishDelayMs);
    connect(&_publishTimer, &QTimer::timeout, this, &HistoryNotifier::_publishPendingEntries);
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(saveDelayMs);
    connect(&_saveTimer, &QTimer::timeout, this, &HistoryNotifier::_saveFromTimer);
    _loadHistory();
}

HistoryNotifier::~HistoryNotifier()
{
    // Something unsaved remains when entries are still pending or the last write did not finish.
    if (_pending.isEmpty() && !_dirty)
        return;
    try {
        flush();
    } catch (const std::exception &e) {
        logLine(component, QStringLiteral("Could not save the history at exit: ") + QString::fromUtf8(e.what()));
    }
}

void HistoryNotifier::_loadHistory()
{
    const auto stored = _store.getString(key);
    if (!stored)
        return;
    QList<HistoryItem> loaded;
    // A non-array or any unreadable record discards the whole stored history and leaves the empty
    // initial state; records beyond maxEntries are skipped.
    try {
        const QByteArray utf8 = stored->toUtf8();
        const auto array = nlohmann::ordered_json::parse(utf8.constBegin(), utf8.constEnd());
        if (!array.is_array())
            throw std::invalid_argument("not a JSON array");
        for (const auto &object : array) {
            if (loaded.size() == maxEntries)
                break;
            loaded.append(HistoryItem::fromJson(object));
        }
    } catch (const std::exception &e) {
        logLine(component, QStringLiteral("Ignoring the stored history: ") + QString::fromUtf8(e.what()));
        return;
    }

    // Loaded when the holder is made, before anything can be added.
    setState(std::move(loaded));
}

void HistoryNotifier::addEntry(HistoryItem item)
{
    _pending.append(std::move(item));
    _schedulePublish();
}

void HistoryNotifier::_schedulePublish()
{
    // The timer is not restarted, so a burst is published at most publishDelayMs after its first
    // entry.
    if (!_publishTimer.isActive())
        _publishTimer.start();
}

void HistoryNotifier::_publishPendingEntries()
{
    // Stopped first because flush and the removal methods also call this directly; otherwise the
    // timer would still fire later with nothing left to publish.
    _publishTimer.stop();
    if (_pending.isEmpty())
        return;
    QList<HistoryItem> next;
    next.reserve(std::min<qsizetype>(maxEntries, _pending.size() + state().size()));
    // Pending entries are oldest first, so they are walked backwards: with state [A] and pending
    // [B, C], the result is [C, B, A], cut at maxEntries.
    for (auto it = _pending.crbegin(); it != _pending.crend() && next.size() < maxEntries; ++it)
        next.append(*it);
    for (const auto &item : state()) {
        if (next.size() == maxEntries)
            break;
        next.append(item);
    }
    _pending.clear();
    setState(std::move(next));
    _scheduleSave();
}

void HistoryNotifier::_scheduleSave()
{
    _dirty = true;
    _saveTimer.start(); // restarts: each publish pushes the save back
}

void HistoryNotifier::_saveFromTimer()
{
    try {
        flush();
    } catch (const std::exception &e) {
        logLine(component, QStringLiteral("Could not save the history: ") + QString::fromUtf8(e.what()));
    }
}

void HistoryNotifier::flush()
{
    _publishPendingEntries();
    _saveTimer.stop();
    auto array = nlohmann::ordered_json::array();
    for (const auto &item : state())
        array.push_back(item.toJson());
    // Set before the write so that a write that throws leaves the history marked unsaved and the
    // destructor tries again.
    _dirty = true;
    _store.setString(key, QString::fromStdString(array.dump()));
    _dirty = false;
}

void HistoryNotifier::_replace(QList<HistoryItem> next)
{
    setState(std::move(next));
    flush();
}

void HistoryNotifier::removeEntry(const QString &id)
{
    // Publishing first lets the id match an entry that was still pending.
    _publishPendingEntries();
    QList<HistoryItem> next = state();
    next.removeIf([&](const HistoryItem &item) { return item.id == id; });
    _replace(std::move(next));
}

void HistoryNotifier::removeReceivedEntryAndFile(const QString &id)
{
    _publishPendingEntries();
    const auto &items = state();
    const auto it = std::find_if(items.begin(), items.end(), [&](const HistoryItem &item) { return item.id == id; });
    if (it == items.end() || it->direction != TransferDirection::received)
        return;
    // deleteFile only returns false when a path is present, so receivedFilePath holds a value in
    // the message.
    if (!deleteFile(it->receivedFilePath))
        throw std::runtime_error("cannot delete " + it->receivedFilePath->toStdString());
    removeEntry(id);
}

void HistoryNotifier::clearHistoryForDirection(TransferDirection direction)
{
    _publishPendingEntries();
    QList<HistoryItem> next = state();
    next.removeIf([&](const HistoryItem &item) { return item.direction == direction; });
    _replace(std::move(next));
}

QList<HistoryItem> HistoryNotifier::clearReceivedHistoryAndFiles()
{
    _publishPendingEntries();
    QList<HistoryItem> next;
    QList<HistoryItem> undeletable;
    bool removedAny = false;
    for (const auto &item : state()) {
        if (item.direction != TransferDirection::received) {
            next.append(item);
        } else if (deleteFile(item.receivedFilePath)) {
            removedAny = true;
        } else {
            undeletable.append(item);
            next.append(item);
        }
    }
    // When every received file failed to delete, or there were no received entries, nothing
    // changed and nothing is saved.
    if (removedAny)
        _replace(std::move(next));
    return undeletable;
}

} // namespace tarnquill
