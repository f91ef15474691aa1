/*
 * Keeps the trusted peers list. TrustedDevice converts each record to and from one JSON text, and
 * the notifier loads the stored texts once at construction. Each change builds a copy of the
 * current list, publishes it, then writes every record back through _publishAndSave.
 */
#include "features/settings/providers/trusted_devices_notifier.h"

#include "core/json_fields.h"
#include "core/local_time.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <stdexcept>

namespace tarnquill {

namespace {

using json = nlohmann::ordered_json;
const QString key = QLatin1String(prefkeys::trustedDevices);

} // namespace

nlohmann::ordered_json TrustedDevice::toJson() const
{
    json object;
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["keyHash"] = keyHash.toStdString();
    object["isAutoAccept"] = isAutoAccept;
    // addedAt is written as local ISO text and read back by jsonfield::requiredTime.
    object["addedAt"] = toLocalIsoText(addedAt).toStdString();
    return object;
}

TrustedDevice TrustedDevice::fromJson(const nlohmann::ordered_json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("not an object");
    TrustedDevice device;
    device.id = jsonfield::requiredText(object, "id");
    device.name = jsonfield::requiredText(object, "name");
    device.keyHash = jsonfield::requiredText(object, "keyHash");
    // Records without isAutoAccept load as not auto-accepting; every other field is required.
    device.isAutoAccept = jsonfield::optionalBool(object, "isAutoAccept").value_or(false);
    device.addedAt = jsonfield::requiredTime(object, "addedAt");
    return device;
}

TrustedDevicesNotifier::TrustedDevicesNotifier(PreferencesStore &store, QObject *parent)
    : Notifier({}, parent), _store(store)
{
    _loadFromPrefs();
}

void TrustedDevicesNotifier::_loadFromPrefs()
{
    const auto stored = _store.getStringList(key);
    // With nothing stored, the list stays empty.
    if (!stored)
        return;
    QList<TrustedDevice> loaded;
    try {
        for (const QString &text : *stored) {
            const QByteArray utf8 = text.toUtf8();
            loaded.append(TrustedDevice::fromJson(json::parse(utf8.constBegin(), utf8.constEnd())));
        }
    } catch (const std::exception &e) {
        logLine(QStringLiteral("TrustedDevicesNotifier"),
                QStringLiteral("Ignoring the stored trusted devices: ") + QString::fromUtf8(e.what()));
        return;
    }
    setState(std::move(loaded));
}

void TrustedDevicesNotifier::_publishAndSave(QList<TrustedDevice> next)
{
    // Publishing comes before saving, so a throwing setStringList still leaves observers with the
    // new list.
    setState(std::move(next));
    QStringList texts;
    // The texts are built from the published state, which holds the same records as `next`.
    for (const auto &device : state())
        texts.append(QString::fromStdString(device.toJson().dump()));
    _store.setStringList(key, texts);
}

void TrustedDevicesNotifier::addDevice(const TrustedDevice &device)
{
    QList<TrustedDevice> next = state();
    next.removeIf([&](const TrustedDevice &d) { return d.id == device.id; });
    // Removing, then appending, moves a re-added device to the end. For example, adding B again to
    // [A, B, C] gives [A, C, B].
    next.append(device);
    _publishAndSave(std::move(next));
}

std::optional<TrustedDevice> TrustedDevicesNotifier::getDevice(const QString &id) const
{
    for (const auto &device : state()) {
        if (device.id == id)
            return device;
    }
    return std::nullopt;
}

void TrustedDevicesNotifier::toggleAutoAccept(const QString &id, bool value)
{
    QList<TrustedDevice> next = state();
    // An unknown id changes nothing, but the unchanged list is still published and saved.
    for (auto &device : next) {
        if (device.id == id)
            device.isAutoAccept = value;
    }
    _publishAndSave(std::move(next));
}

void TrustedDevicesNotifier::removeDevice(const QString &id)
{
    QList<TrustedDevice> next = state();
    // Removing an absent id also republishes and saves the list unchanged.
    next.removeIf([&](const TrustedDevice &d) { return d.id == id; });
    _publishAndSave(std::move(next));
}

} // namespace tarnquill
