#pragma once

#include "core/state_holder.h"

#include <QString>

namespace tarnquill {

class PreferencesStore;

// This installation's permanent id, shared with peers. Until initialize() has run the value
// is a per-process fallback that is never stored.
class DeviceIdNotifier : public Notifier<QString>
{
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
public:
    explicit DeviceIdNotifier(PreferencesStore &store, QObject *parent = nullptr);

    // Loads the stored id, or creates, stores and returns a new one. A stored id is used
    // exactly as it is. Throws PreferencesError when a new id cannot be stored.
    QString initialize();

    QString deviceId() const { return state(); }
    bool isInitialized() const { return _initialized; }

private:
    static QString _sessionFallback();

    PreferencesStore &_store;
    bool _initialized = false;
};

} // namespace tarnquill
