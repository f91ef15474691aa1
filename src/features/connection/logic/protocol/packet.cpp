/*
 * Encodes and decodes the packet frame, maps PacketType to and from its wire byte, and converts
 * JSON objects to and from json packets.
 */
#include "features/connection/logic/protocol/packet.h"

#include <cstring>

namespace tarnquill {

// Every byte other than 0 and 1 maps to binary, so 2 and 200 read alike.
PacketType packetTypeFromValue(std::uint8_t value)
{
    switch (value) {
    case 0:
        return PacketType::handshake;
    case 1:
        return PacketType::json;
    default:
        return PacketType::binary;
    }
}

QString packetTypeName(PacketType type)
{
    switch (type) {
    case PacketType::handshake:
        return QStringLiteral("handshake");
    case PacketType::json:
        return QStringLiteral("json");
    case PacketType::binary:
        break;
    }
    return QStringLiteral("binary");
}

// The length is written most significant byte first, so a 300-byte payload gives 00 00 01 2C
// followed by the type byte.
void Packet::writeHeader(char *out, PacketType type, std::uint32_t size)
{
    out[0] = char((size >> 24) & 0xFF);
    out[1] = char((size >> 16) & 0xFF);
    out[2] = char((size >> 8) & 0xFF);
    out[3] = char(size & 0xFF);
    out[4] = char(type);
}

QByteArray Packet::toBytes() const
{
    QByteArray frame(headerSize + payload.size(), Qt::Uninitialized);
    writeHeader(frame.data(), type, std::uint32_t(payload.size()));
    // An empty payload yields just the 5-byte header.
    if (!payload.isEmpty())
        std::memcpy(frame.data() + headerSize, payload.constData(), std::size_t(payload.size()));
    return frame;
}

// Bytes 0 to 3 are never checked against the real size, and everything after byte 4 is the
// payload.
Packet Packet::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() < headerSize)
        throw PacketError("Invalid packet length");
    return Packet{packetTypeFromValue(std::uint8_t(bytes[4])), bytes.mid(headerSize)};
}

Packet Packet::fromJson(const nlohmann::ordered_json &object)
{
    const std::string text = object.dump();
    return Packet{PacketType::json, QByteArray(text.data(), qsizetype(text.size()))};
}

std::optional<nlohmann::ordered_json> Packet::jsonContent() const
{
    if (type != PacketType::json)
        return std::nullopt;
    // Parsing with exceptions off keeps this from throwing; an array or scalar payload also yields
    // nothing.
    auto parsed = nlohmann::ordered_json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

} // namespace tarnquill
