/*
 * Holds this installation's id: a random per-process fallback until initialize() loads the stored
 * id, creating and saving one when none or an empty one is stored.
 */
#include "features/connection/providers/device_id_notifier.h"

#include "core/preferences_store.h"
#include "core/uuid.h"

namespace tarnquill {

DeviceIdNotifier::DeviceIdNotifier(PreferencesStore &store, QObject *parent)
    : Notifier(_sessionFallback(), parent), _store(store)
{}

QString DeviceIdNotifier::_sessionFallback()
{
    static const QString fallback = createUuidV4();
    return fallback;
}

QString DeviceIdNotifier::initialize()
{
    const QString key = QLatin1String(prefkeys::deviceUniqueId);
    QString id = _store.getString(key).value_or(QString());
    if (id.isEmpty()) {
        id = createUuidV4();
        _store.setString(key, id);
    }
    // Set before setState so change handlers already see isInitialized() true.
    _initialized = true;
    if (id != state())
        setState(id);
    return id;
}

} // namespace tarnquill
