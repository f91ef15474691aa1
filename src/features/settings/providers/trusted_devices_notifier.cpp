#include "features/settings/providers/trusted_devices_notifier.h"

#include "core/local_time.h"
#include "core/log.h"
#include "core/preferences_store.h"

#include <stdexcept>

namespace tarnquill {

namespace {

using json = nlohmann::ordered_json;
const QString key = QLatin1String(prefkeys::trustedDevices);

QString requiredText(const json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument(std::string(name) + " is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json TrustedDevice::toJson() const
{
    json object;
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["keyHash"] = keyHash.toStdString();
    object["isAutoAccept"] = isAutoAccept;
    object["addedAt"] = toLocalIsoText(addedAt).toStdString();
    return object;
}

TrustedDevice TrustedDevice::fromJson(const nlohmann::ordered_json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("not an object");
    TrustedDevice device;
    device.id = requiredText(object, "id");
    device.name = requiredText(object, "name");
    device.keyHash = requiredText(object, "keyHash");
    const auto autoAccept = object.find("isAutoAccept");
    if (autoAccept != object.end() && !autoAccept->is_null()) {
        if (!autoAccept->is_boolean())
            throw std::invalid_argument("isAutoAccept is not a boolean");
        device.isAutoAccept = autoAccept->get<bool>();
    }
    const auto added = fromLocalIsoText(requiredText(object, "addedAt"));
    if (!added)
        throw std::invalid_argument("addedAt is not an ISO 8601 date-time");
    device.addedAt = *added;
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
    setState(std::move(next));
    QStringList texts;
    for (const auto &device : state())
        texts.append(QString::fromStdString(device.toJson().dump()));
    _store.setStringList(key, texts);
}

void TrustedDevicesNotifier::addDevice(const TrustedDevice &device)
{
    QList<TrustedDevice> next = state();
    next.removeIf([&](const TrustedDevice &d) { return d.id == device.id; });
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
    for (auto &device : next) {
        if (device.id == id)
            device.isAutoAccept = value;
    }
    _publishAndSave(std::move(next));
}

void TrustedDevicesNotifier::removeDevice(const QString &id)
{
    QList<TrustedDevice> next = state();
    next.removeIf([&](const TrustedDevice &d) { return d.id == id; });
    _publishAndSave(std::move(next));
}

} // namespace tarnquill
