/*
 * Supplies the name this device shows. The constructor loads the custom name from preferences,
 * falling back to the computer name. updateName stores a new name, and nameOrUnknown answers
 * readers.
 */
#include "features/settings/providers/device_name_notifier.h"

#include "core/log.h"
#include "core/preferences_store.h"
#include "platform/device_info.h"

namespace tarnquill {

DeviceNameNotifier::DeviceNameNotifier(PreferencesStore &store, const DeviceInfo &deviceInfo, QObject *parent)
    : AsyncNotifier(parent), _store(store), _deviceInfo(deviceInfo)
{
    runGuarded([this] {
        const QString stored = _store.getString(QLatin1String(prefkeys::customDeviceName)).value_or(QString());
        // An empty stored name counts as unset, so if "" were stored the next start would show the
        // computer name again.
        return stored.isEmpty() ? _getDefaultDeviceName() : stored;
    });
}

QString DeviceNameNotifier::_getDefaultDeviceName() const
{
    try {
        return _deviceInfo.computerName();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("DeviceNameNotifier"),
                QStringLiteral("Error getting device info: ") + QString::fromUtf8(e.what()));
        // A DeviceInfo failure becomes a log line and "Unknown Device" instead of an error state.
        return QLatin1String(unknownDeviceName);
    }
}

void DeviceNameNotifier::updateName(const QString &name)
{
    runGuarded([&] {
        _store.setString(QLatin1String(prefkeys::customDeviceName), name);
        return name;
    });
}

QString DeviceNameNotifier::nameOrUnknown() const
{
    // Before any value has loaded, and after a failed load, readers get "Unknown Device".
    return state().valueOr(QLatin1String(unknownDeviceName));
}

} // namespace tarnquill
