#pragma once

#include "core/state_holder.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tarnquill {

class PreferencesStore;

// A peer the user confirmed once with the verification code.
struct TrustedDevice
{
    QString id;
    QString name;
    QString keyHash;
    bool isAutoAccept = false;
    QDateTime addedAt;

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument for an object that is not a valid record.
    static TrustedDevice fromJson(const nlohmann::ordered_json &object);

    bool operator==(const TrustedDevice &) const = default;
};

// The trusted peers, in the order they were trusted, kept under "trusted_devices" (one
// JSON text per device). Every change is published first and saved after, so observers
// see it even when the save fails; the failure then reaches the caller.
class TrustedDevicesNotifier : public Notifier<QList<TrustedDevice>>
{
    Q_OBJECT
public:
    explicit TrustedDevicesNotifier(PreferencesStore &store, QObject *parent = nullptr);

    // Replaces any entry with the same id and puts the device last.
    void addDevice(const TrustedDevice &device);
    std::optional<TrustedDevice> getDevice(const QString &id) const;
    void toggleAutoAccept(const QString &id, bool value);
    void removeDevice(const QString &id);

private:
    void _loadFromPrefs();
    void _publishAndSave(QList<TrustedDevice> next);

    PreferencesStore &_store;
};

} // namespace tarnquill
