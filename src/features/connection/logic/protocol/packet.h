#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace tarnquill {

// The kind of a packet, with its wire byte. An unknown byte reads as `binary`, so a frame
// is never rejected for its kind.
enum class PacketType : std::uint8_t { handshake = 0, json = 1, binary = 2 };

PacketType packetTypeFromValue(std::uint8_t value);
QString packetTypeName(PacketType type);

class PacketError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One unit of every app-to-app exchange: a kind and a payload. On a byte stream it is
// framed as a 4-byte big-endian payload length, the kind byte, then the payload.
struct Packet
{
    static constexpr int headerSize = 5;
    static constexpr std::uint32_t maxPayloadSize = 10 * 1024 * 1024;

    PacketType type = PacketType::binary;
    QByteArray payload;

    // The whole frame: one allocation, one copy of the payload.
    QByteArray toBytes() const;
    // Writes the 5-byte frame header for a payload of `size` bytes into `out`.
    static void writeHeader(char *out, PacketType type, std::uint32_t size);

    // For carriers that deliver whole messages: kind from byte 4, payload from byte 5 on;
    // the length field is not consulted. Throws PacketError("Invalid packet length") below
    // five bytes.
    static Packet fromBytes(const QByteArray &bytes);
    // A `json` packet holding the object's compact UTF-8 text.
    static Packet fromJson(const nlohmann::ordered_json &object);
    // The payload as a JSON object when this is a `json` packet whose payload parses to an
    // object; nothing otherwise. Never throws.
    std::optional<nlohmann::ordered_json> jsonContent() const;

    bool operator==(const Packet &) const = default;
};

} // namespace tarnquill
