#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnquill {

// What another device needs to add this one by scanning: the compact JSON the QR code
// carries, and the code itself.
namespace QrPayload {

struct FtpAccess
{
    int port = 0;
    QString user;
    QString password;
};

struct Fields
{
    QString deviceId;
    QString deviceName;
    QString address;
    int sessionPort = 5000;
    std::optional<QString> portalToken; // null in the code when absent
    std::optional<FtpAccess> ftp;       // only while the FTP server runs
};

// {"t":"d","id":…,"n":…,"ip":…,"p":…,"os":"windows","p2p":false,"srv":true,"at":…[,"fp","fu","fw"]}
QByteArray build(const Fields &fields);

// The address to put in the code: a 192.168.x.x one, else 10.x.x.x, else 172.16–31.x.x,
// else the first usable one, else loopback.
QString bestReachableAddress(const QStringList &addresses);

// The QR code of `text` (error correction L, the smallest version that holds it): `size`
// modules a side, row by row, true for dark. Empty when the text does not fit.
struct Matrix
{
    int size = 0;
    std::vector<bool> modules;
    bool dark(int x, int y) const { return modules[std::size_t(y * size + x)]; }
};
Matrix encode(const QByteArray &text);

} // namespace QrPayload
} // namespace tarnquill
