/*
 * Encodes and decodes the JSON presence datagram and works out where announcements are sent. build
 * fills an ordered_json object, so keys appear in the order they are written. read checks the
 * bytes in stages and returns nothing on the first failure, catching anything that
 * DiscoveredDevice::fromJson throws. announcementTargets puts fixed broadcast and multicast
 * addresses first, then adds a /24 broadcast for each usable interface address.
 */
#include "features/discovery/logic/presence_datagram.h"

#include <QStringDecoder>

namespace tarnquill::presence {

using json = nlohmann::ordered_json;

namespace {
json textOrNull(const std::optional<QString> &text)
{
    return text ? json(text->toStdString()) : json(nullptr);
}
} // namespace

QByteArray build(const Announcement &a, bool isReply)
{
    json message;
    message["id"] = a.deviceId.toStdString();
    message["username"] = a.username.toStdString();
    message["port"] = sessionPort;
    message["ftp_port"] = a.ftpPort ? json(*a.ftpPort) : json(nullptr);
    message["ftp_user"] = a.ftpPort ? textOrNull(a.ftpUser) : json(nullptr);
    message["ftp_pass"] = a.ftpPort ? textOrNull(a.ftpPass) : json(nullptr);
    message["auth_token"] = textOrNull(a.authToken);
    // The platform is always written as "windows", whatever the announcement holds.
    message["platform"] = "windows";
    message["type"] = typeTag;
    // The key is present only on replies; read treats a missing key as false.
    if (isReply)
        message["is_reply"] = true;
    const std::string text = message.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<Received> read(const QByteArray &datagram, const QString &senderIp, const QString &ownId)
{
    // The whole datagram is decoded only to learn whether it is valid UTF-8; the decoded text is
    // thrown away.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(datagram));
    if (utf8.hasError())
        return std::nullopt;
    // With exceptions turned off, invalid JSON yields a discarded value, which the is_object test
    // below rejects.
    const json object = json::parse(datagram.constBegin(), datagram.constEnd(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string() || type->get<std::string>() != typeTag)
        return std::nullopt;
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string() || QString::fromStdString(id->get<std::string>()) == ownId)
        return std::nullopt;
    // Any exception from fromJson becomes nothing, which keeps read from throwing.
    try {
        Received received{DiscoveredDevice::fromJson(object, senderIp), false};
        const auto reply = object.find("is_reply");
        received.isReply = reply != object.end() && reply->is_boolean() && reply->get<bool>();
        return received;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QList<QHostAddress> announcementTargets(const QList<Interface> &interfaces)
{
    QList<QHostAddress> targets{QHostAddress(QStringLiteral("255.255.255.255")),
                                QHostAddress(QStringLiteral("239.255.255.250")),
                                QHostAddress(QStringLiteral("224.0.0.251"))};
    for (const Interface &interface : interfaces) {
        const QString name = interface.name.toLower();
        // Substring test, so any name containing "lo" is left out as well.
        if (name.contains(QLatin1String("lo")) || name.contains(QLatin1String("loopback")) ||
            name.contains(QLatin1String("veth")))
            continue;
        for (const QString &address : interface.ipv4) {
            if (address == QLatin1String("0.0.0.0") || address.startsWith(QLatin1String("127.")))
                continue;
            const QStringList parts = address.split(QLatin1Char('.'));
            if (parts.size() == 4)
                targets.append(QHostAddress(parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".255")));
        }
    }
    return targets;
}

} // namespace tarnquill::presence
