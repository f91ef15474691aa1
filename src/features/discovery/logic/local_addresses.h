#pragma once

#include "features/discovery/logic/presence_datagram.h"

#include <QStringList>

#include <optional>

namespace tarnquill::addresses {

constexpr char disconnected[] = "Disconnected";

// 192.168.x.x, 10.x.x.x and 172.16–31.x.x.
bool isPrivate(const QString &address);

// This computer's addresses, best first: interfaces with a Wi-Fi or Ethernet-like name
// first, virtual ones skipped, private addresses before the others; the Wi-Fi address when
// no interface has one; else just "Disconnected".
QStringList select(const QList<presence::Interface> &interfaces, const std::optional<QString> &wifiAddress);

// The same from the system's interfaces. Never throws.
QStringList getIpsStatic();

} // namespace tarnquill::addresses
