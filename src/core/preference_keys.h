#pragma once

#include <QString>

#include <optional>

namespace tarnquill {

enum class PreferenceType { text, boolean, integer, textList };

// Every key the app keeps in its preferences file. A key that is not listed here is
// never written.
namespace prefkeys {
inline constexpr char deviceUniqueId[] = "device_unique_id";
inline constexpr char customDeviceName[] = "custom_device_name";
inline constexpr char downloadPath[] = "download_path";
inline constexpr char useDefaultPath[] = "use_default_path";
inline constexpr char wifiDiscoveryEnabled[] = "wifi_discovery_enabled";
inline constexpr char bluetoothDiscoveryEnabled[] = "bluetooth_discovery_enabled";
inline constexpr char p2pDiscoveryEnabled[] = "p2p_discovery_enabled";
inline constexpr char defaultTransferAction[] = "default_transfer_action";
inline constexpr char appLanguage[] = "app_language";
inline constexpr char adFreeUntilMs[] = "ad_free_until_ms";
inline constexpr char transferHistory[] = "transfer_history";
inline constexpr char trustedDevices[] = "trusted_devices";
} // namespace prefkeys

// The declared type of a known key, or nothing for a key the app does not keep.
std::optional<PreferenceType> preferenceTypeOf(const QString &key);

} // namespace tarnquill
