#pragma once

#include "core/async_notifier.h"

#include <QString>

namespace tarnquill {

class DeviceInfo;
class PreferencesStore;

// The name this device shows to others: the user's own, or the computer's name.
class DeviceNameNotifier : public AsyncNotifier<QString>
{
    Q_OBJECT
    Q_PROPERTY(QString name READ nameOrUnknown NOTIFY changed)
public:
    static constexpr char unknownDeviceName[] = "Unknown Device";

    DeviceNameNotifier(PreferencesStore &store, const DeviceInfo &deviceInfo, QObject *parent = nullptr);

    // Stores `name` exactly as given (callers trim it and refuse an empty one).
    Q_INVOKABLE void updateName(const QString &name);

    // What readers use: the name, or "Unknown Device" while there is none.
    QString nameOrUnknown() const;

private:
    QString _getDefaultDeviceName() const;

    PreferencesStore &_store;
    const DeviceInfo &_deviceInfo;
};

} // namespace tarnquill
