#pragma once

#include "features/discovery/logic/discovered_device.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace tarnquill::presence {

// What this device announces about itself.
struct Announcement
{
    QString deviceId;
    QString username = QStringLiteral("Unknown Device");
    std::optional<int> ftpPort;
    std::optional<QString> ftpUser;
    std::optional<QString> ftpPass;
    std::optional<QString> authToken;
};

constexpr char typeTag[] = "direct_share_v1";
constexpr int sessionPort = 5000;

// The compact JSON of a presence datagram, keys in their fixed order, nulls written. The
// FTP user and password travel only while the FTP port does.
QByteArray build(const Announcement &announcement, bool isReply = false);

struct Received
{
    DiscoveredDevice device;
    bool isReply = false;
};
// A peer's datagram from `senderIp`; nothing for anything that is not a presence datagram
// of another device (not UTF-8 JSON, not an object, another type, no text id, our own id,
// a member of the wrong kind). Never throws.
std::optional<Received> read(const QByteArray &datagram, const QString &senderIp, const QString &ownId);

// One network interface as the announcer sees it.
struct Interface
{
    QString name;
    QStringList ipv4;
};
// Where an announcement goes: the limited broadcast, both multicast groups, then the /24
// broadcast of every address of every interface but loopback and veth ones.
QList<QHostAddress> announcementTargets(const QList<Interface> &interfaces);

} // namespace tarnquill::presence
