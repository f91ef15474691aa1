/*
 * Provides yes/no settings backed by PreferencesStore. The constructor's load and each store() go
 * through runGuarded, so a read and a write fail the same way. The subclasses fix only the key and
 * the default: false for the default-path switch and true for each of the three discovery
 * switches.
 */
#include "features/settings/providers/bool_setting_notifier.h"

#include "core/preferences_store.h"

namespace tarnquill {

BoolSettingNotifier::BoolSettingNotifier(PreferencesStore &store, QString key, bool defaultValue, QObject *parent)
    : AsyncNotifier(parent), _store(store), _key(std::move(key)), _default(defaultValue)
{
    // An absent key loads as the default.
    runGuarded([this] { return _store.getBool(_key).value_or(_default); });
}

void BoolSettingNotifier::store(bool value)
{
    runGuarded([&] {
        // The write comes first, so the new value becomes the result only if setBool does not
        // throw.
        _store.setBool(_key, value);
        return value;
    });
}

UseDefaultPathNotifier::UseDefaultPathNotifier(PreferencesStore &store, QObject *parent)
    : BoolSettingNotifier(store, QLatin1String(prefkeys::useDefaultPath), false, parent)
{}

WifiDiscoveryNotifier::WifiDiscoveryNotifier(PreferencesStore &store, QObject *parent)
    : DiscoverySwitchNotifier(store, QLatin1String(prefkeys::wifiDiscoveryEnabled), true, parent)
{}

BluetoothDiscoveryNotifier::BluetoothDiscoveryNotifier(PreferencesStore &store, QObject *parent)
    : DiscoverySwitchNotifier(store, QLatin1String(prefkeys::bluetoothDiscoveryEnabled), true, parent)
{}

P2PDiscoveryNotifier::P2PDiscoveryNotifier(PreferencesStore &store, QObject *parent)
    : DiscoverySwitchNotifier(store, QLatin1String(prefkeys::p2pDiscoveryEnabled), true, parent)
{}

} // namespace tarnquill
