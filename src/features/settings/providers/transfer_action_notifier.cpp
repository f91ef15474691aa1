/*
 * Holds the default tap action. It starts as smart, adopts a valid stored index on construction,
 * and applies each change before writing it, so a failed write only logs.
 */
#include "features/settings/providers/transfer_action_notifier.h"

#include "core/log.h"
#include "core/preferences_store.h"

namespace tarnquill {

namespace {
bool isActionIndex(qint64 index)
{
    // Accepts 0 through 3, the enum's first and last values.
    return index >= int(TransferAction::alwaysAsk) && index <= int(TransferAction::smart);
}
} // namespace

TransferActionNotifier::TransferActionNotifier(PreferencesStore &store, QObject *parent)
    : Notifier(TransferAction::smart, parent), _store(store)
{
    _load();
}

void TransferActionNotifier::_load()
{
    const auto stored = _store.getInt(QLatin1String(prefkeys::defaultTransferAction));
    // A missing or out-of-range index (say 7) leaves the smart default in place.
    if (stored && isActionIndex(*stored))
        setState(TransferAction(*stored));
}

void TransferActionNotifier::setAction(TransferAction action)
{
    setState(action);
    try {
        _store.setInt(QLatin1String(prefkeys::defaultTransferAction), int(action));
    } catch (const PreferencesError &e) {
        logLine(QStringLiteral("TransferActionNotifier"),
                QStringLiteral("Cannot store the default action: ") + QString::fromUtf8(e.what()));
    }
}

void TransferActionNotifier::setActionIndex(int index)
{
    // An out-of-range index from the UI is ignored without logging.
    if (isActionIndex(index))
        setAction(TransferAction(index));
}

} // namespace tarnquill
