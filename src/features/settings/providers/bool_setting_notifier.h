#pragma once

#include "core/async_notifier.h"

#include <QString>

namespace tarnquill {

class PreferencesStore;

// A yes/no setting kept under one preferences key, with a default for when it is absent.
class BoolSettingNotifier : public AsyncNotifier<bool>
{
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY changed)
public:
    BoolSettingNotifier(PreferencesStore &store, QString key, bool defaultValue, QObject *parent = nullptr);

    // The value in force; the default while it is loading or after a failed write.
    bool value() const { return state().valueOr(_default); }

protected:
    void store(bool value);

private:
    PreferencesStore &_store;
    QString _key;
    bool _default;
};

// Receive into the download folder without asking. Only ever switched on.
class UseDefaultPathNotifier : public BoolSettingNotifier
{
    Q_OBJECT
public:
    explicit UseDefaultPathNotifier(PreferencesStore &store, QObject *parent = nullptr);
    Q_INVOKABLE void toggle() { store(true); }
};

// The three discovery switches of the settings screen. They are stored and shown; what
// actually runs is decided by the transfer mode.
class DiscoverySwitchNotifier : public BoolSettingNotifier
{
    Q_OBJECT
public:
    using BoolSettingNotifier::BoolSettingNotifier;
    Q_INVOKABLE void toggle(bool value) { store(value); }
};

class WifiDiscoveryNotifier final : public DiscoverySwitchNotifier
{
public:
    explicit WifiDiscoveryNotifier(PreferencesStore &store, QObject *parent = nullptr);
};

class BluetoothDiscoveryNotifier final : public DiscoverySwitchNotifier
{
public:
    explicit BluetoothDiscoveryNotifier(PreferencesStore &store, QObject *parent = nullptr);
};

class P2PDiscoveryNotifier final : public DiscoverySwitchNotifier
{
public:
    explicit P2PDiscoveryNotifier(PreferencesStore &store, QObject *parent = nullptr);
};

} // namespace tarnquill
