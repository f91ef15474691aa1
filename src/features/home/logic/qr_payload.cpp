/*
 * Produces what a QR code shares about this device. build writes the fields as compact JSON with
 * keys in a fixed order, and bestReachableAddress picks the address to embed. encode turns the
 * text into a grid of dark and light modules using libqrencode.
 */
#include "features/home/logic/qr_payload.h"

#include <nlohmann/json.hpp>
#include <qrencode.h>

#include <memory>

namespace tarnquill::QrPayload {

QByteArray build(const Fields &fields)
{
    nlohmann::ordered_json code;
    code["t"] = "d";
    code["id"] = fields.deviceId.toStdString();
    code["n"] = fields.deviceName.toStdString();
    code["ip"] = fields.address.toStdString();
    code["p"] = fields.sessionPort;
    code["os"] = "windows";
    code["p2p"] = false;
    code["srv"] = true;
    // The "at" key is always written, null when there is no token; the three FTP keys appear only
    // while FTP access is given.
    code["at"] = fields.portalToken ? nlohmann::ordered_json(fields.portalToken->toStdString()) : nullptr;
    if (fields.ftp) {
        code["fp"] = fields.ftp->port;
        code["fu"] = fields.ftp->user.toStdString();
        code["fw"] = fields.ftp->password.toStdString();
    }
    return QByteArray::fromStdString(code.dump());
}

QString bestReachableAddress(const QStringList &addresses)
{
    QStringList usable;
    for (const QString &address : addresses) {
        if (!address.isEmpty() && address != QLatin1String("0.0.0.0") && address != QLatin1String("Disconnected"))
            usable.append(address);
    }
    if (usable.isEmpty())
        return QStringLiteral("127.0.0.1");
    for (const QString &a : usable)
        if (a.startsWith(QLatin1String("192.168.")))
            return a;
    for (const QString &a : usable)
        if (a.startsWith(QLatin1String("10.")))
            return a;
    for (const QString &a : usable) {
        const QStringList parts = a.split(QLatin1Char('.'));
        bool ok = false;
        const int second = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
        if (parts.size() == 4 && parts[0] == QLatin1String("172") && ok && second >= 16 && second <= 31)
            return a;
    }
    return usable.first();
}

Matrix encode(const QByteArray &text)
{
    // Version 0 lets the library choose the smallest version; the unique_ptr frees the code with
    // QRcode_free on every return.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char *>(text.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    Matrix matrix;
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.modules.resize(std::size_t(code->width * code->width));
    for (std::size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0; // the lowest bit: dark module
    return matrix;
}

} // namespace tarnquill::QrPayload
