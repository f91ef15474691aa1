/*
 * Packs this device's short id, chosen IPv4, FTP port, platform code and a shortened name into a
 * fixed-layout byte record for BLE manufacturer data, and parses such records from scan results at
 * the same offsets counted from the marker: marker 0–1, id 2–5, IPv4 6–9, port 10–11, platform 12,
 * name from 13.
 */
#include "features/discovery/logic/ble_record.h"

#include "core/log.h"
#include "features/discovery/logic/local_addresses.h"

#include <QHostAddress>

namespace tarnquill::ble {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("BLE"), message);
}

// 10.x and 172.16–31.x: the private ranges after 192.168, which the first rule takes.
bool isPrivateNotHome(const QString &address)
{
    return addresses::isPrivate(address) && !address.startsWith(QLatin1String("192.168."));
}

std::optional<QHostAddress> parseV4(const QString &address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return parsed;
}

QString platformName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("android");
    case 2:
        return QStringLiteral("ios");
    case 3:
        return QStringLiteral("windows");
    case 4:
        return QStringLiteral("macos");
    default:
        return {};
    }
}

} // namespace

std::optional<QString> chooseAddress(const QStringList &addresses)
{
    for (const QString &a : addresses) {
        if (!a.startsWith(QLatin1String("192.168.")))
            continue;
        if (parseV4(a)) {
            log(QStringLiteral("Selected 192.168 IP: ") + a);
            return a;
        }
        log(QStringLiteral("Ignoring invalid 192.168 IP '%1': not an address").arg(a));
    }
    for (const QString &a : addresses) {
        if (!isPrivateNotHome(a))
            continue;
        if (parseV4(a))
            return a;
        log(QStringLiteral("Ignoring invalid private IP '%1': not an address").arg(a));
    }
    // Last resort: any IPv4 that is not loopback; loopback is skipped without a log, unparsable
    // text is logged.
    for (const QString &a : addresses) {
        const auto parsed = parseV4(a);
        if (parsed && !parsed->isLoopback())
            return a;
        if (!parsed)
            log(QStringLiteral("Ignoring invalid fallback IP '%1': not an address").arg(a));
    }
    return std::nullopt;
}

QByteArray buildRecord(const QString &deviceId, const QString &name, const QStringList &addresses,
                       std::optional<int> ftpPort)
{
    log(QStringLiteral("Building Ad Data. Available IPs: [%1]").arg(addresses.join(QStringLiteral(", "))));
    QByteArray record;
    record.append(char(0xDE)).append(char(0xAD));
    QByteArray shortId = deviceId.toUtf8().left(4);
    shortId.append(QByteArray(4 - shortId.size(), '\0'));
    record.append(shortId);
    const auto address = chooseAddress(addresses);
    const quint32 v4 = address ? parseV4(*address)->toIPv4Address() : 0;
    for (int shift : {24, 16, 8, 0})
        record.append(char((v4 >> shift) & 0xFF));
    // Big-endian, and 0 when there is no FTP server: 2121 is 0x0849, written as 0x08 then 0x49.
    const int port = ftpPort.value_or(0) & 0xFFFF;
    record.append(char(port >> 8)).append(char(port & 0xFF));
    record.append(char(3));
    QByteArray utf8 = name.toUtf8();
    // Cuts at 7 bytes, stepping back over UTF-8 continuation bytes (10xxxxxx) so no character is
    // split: in "abcdefé" the é fills bytes 6–7, byte 7 is a continuation, so the cut moves to 6
    // and "abcdef" is kept.
    if (utf8.size() > 7) {
        qsizetype cut = 7;
        while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    record.append(utf8);
    return record;
}

Parsed parseManufacturerData(const QByteArray &m)
{
    Parsed parsed;
    if (m.size() < 13)
        return parsed;
    // The marker may sit anywhere, since the entry starts with the company id; the first match is
    // taken.
    qsizetype at = -1;
    for (qsizetype i = 0; i + 1 < m.size(); ++i) {
        if (quint8(m[i]) == 0xDE && quint8(m[i + 1]) == 0xAD) {
            at = i;
            break;
        }
    }
    // Under 12 bytes from the marker on counts as no record; exactly 12 lacks only the platform
    // byte and is reported as malformed below.
    if (at < 0 || m.size() - at < 12)
        return parsed;
    const QByteArray r = m.mid(at);
    if (r.size() < 13) {
        parsed.kind = Parsed::malformed;
        parsed.error = QStringLiteral("RangeError: the record ends before its platform code");
        return parsed;
    }
    DiscoveredDevice device;
    device.id = QString::fromUtf8(r.mid(2, 4)).trimmed();
    device.ip = QStringLiteral("%1.%2.%3.%4").arg(quint8(r[6])).arg(quint8(r[7])).arg(quint8(r[8])).arg(quint8(r[9]));
    // Read big-endian as buildRecord writes it; 0 leaves ftpPort empty.
    const int port = quint8(r[10]) * 256 + quint8(r[11]);
    if (port != 0)
        device.ftpPort = port;
    const QString platform = platformName(quint8(r[12]));
    if (!platform.isEmpty())
        device.platform = platform;
    device.username = r.size() > 13 ? QString::fromUtf8(r.mid(13)) : QStringLiteral("Unknown");
    device.port = 5000;
    device.type = DiscoveryType::ble;
    device.isServer = false;
    device.lastSeen = QDateTime::currentDateTime();
    parsed.kind = Parsed::device;
    parsed.found = device;
    return parsed;
}

} // namespace tarnquill::ble
