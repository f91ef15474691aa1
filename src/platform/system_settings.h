#pragma once

#include <QUrl>

namespace tarnquill::systemSettings {

// Opens the desktop's Wi-Fi settings, where a hotspot is turned on (GNOME's settings
// panel, else NetworkManager's connection editor). False when neither is installed.
bool openHotspotSettings();

// Opens a web address in the user's browser; false when nothing could open it.
bool openInBrowser(const QUrl &url);

} // namespace tarnquill::systemSettings
