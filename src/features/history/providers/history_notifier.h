#pragma once

#include "core/state_holder.h"
#include "features/history/logic/history_item.h"

#include <QList>
#include <QTimer>

namespace tarnquill {

class PreferencesStore;

// Past transfers, one entry per file, newest first, at most 5,000, kept under
// "transfer_history". Adding is cheap: entries are published together at most 100 ms after
// the first of a burst and saved after 750 ms of quiet. Nothing pending is lost at exit:
// the holder saves what it still has when it is destroyed.
class HistoryNotifier : public Notifier<QList<HistoryItem>>
{
    Q_OBJECT
public:
    static constexpr int maxEntries = 5000;
    static constexpr int publishDelayMs = 100;
    static constexpr int saveDelayMs = 750;

    explicit HistoryNotifier(PreferencesStore &store, QObject *parent = nullptr);
    ~HistoryNotifier() override;

    void addEntry(HistoryItem item);
    // Publishes what is pending and saves now. Throws PreferencesError when the save fails.
    void flush();

    void removeEntry(const QString &id);
    // For a received entry: deletes its file (when it exists), then the entry. A file that
    // cannot be deleted throws, and the entry stays. Sent entries and unknown ids: nothing.
    void removeReceivedEntryAndFile(const QString &id);
    void clearHistoryForDirection(TransferDirection direction);
    // Deletes every received file and its entry; returns the entries whose files could not
    // be deleted (they stay in the history).
    QList<HistoryItem> clearReceivedHistoryAndFiles();

    int pendingCount() const { return int(_pending.size()); }

private:
    void _loadHistory();
    void _schedulePublish();
    void _publishPendingEntries();
    void _scheduleSave();
    void _saveFromTimer();
    void _replace(QList<HistoryItem> next);

    PreferencesStore &_store;
    QList<HistoryItem> _pending;
    QTimer _publishTimer;
    QTimer _saveTimer;
    bool _dirty = false;
};

} // namespace tarnquill
