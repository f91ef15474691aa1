/*
 * Maps each preference key to its declared value type with a fixed table. Writers consult it to
 * refuse unknown keys and mismatched types.
 */
#include "core/preference_keys.h"

#include <array>
#include <utility>

namespace tarnquill {

std::optional<PreferenceType> preferenceTypeOf(const QString &key)
{
    using namespace prefkeys;
    // The array size is written by hand and must equal the number of rows. A key missing from this
    // table reads as unknown, so the store refuses to write it.
    static const std::array<std::pair<const char *, PreferenceType>, 12> table{{
        {deviceUniqueId, PreferenceType::text},
        {customDeviceName, PreferenceType::text},
        {downloadPath, PreferenceType::text},
        {useDefaultPath, PreferenceType::boolean},
        {wifiDiscoveryEnabled, PreferenceType::boolean},
        {bluetoothDiscoveryEnabled, PreferenceType::boolean},
        {p2pDiscoveryEnabled, PreferenceType::boolean},
        {defaultTransferAction, PreferenceType::integer},
        {appLanguage, PreferenceType::text},
        {adFreeUntilMs, PreferenceType::integer},
        {transferHistory, PreferenceType::text},
        {trustedDevices, PreferenceType::textList},
    }};
    // The scan is linear and the comparison is exact and case-sensitive: "App_Language" yields
    // nothing.
    for (const auto &[name, type] : table) {
        if (key == QLatin1String(name))
            return type;
    }
    return std::nullopt;
}

} // namespace tarnquill
