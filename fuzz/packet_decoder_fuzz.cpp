// Feeds arbitrary bytes, cut into arbitrary chunks, to the session's packet decoder and the
// whole-message packet reader.
#include "features/connection/logic/protocol/packet.h"
#include "features/connection/logic/protocol/packet_decoder.h"

#include <cstddef>
#include <cstdint>

using namespace tarnquill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so frames get split at every kind of boundary.
    const std::size_t chunk = 1 + data[0] % 64;
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;

    PacketDecoder decoder;
    try {
        for (std::size_t offset = 0; offset < length; offset += chunk) {
            decoder.add(QByteArray(bytes + offset, qsizetype(std::min(chunk, length - offset))));
            while (auto packet = decoder.next()) {
                if (packet->payload.size() > qsizetype(Packet::maxPayloadSize))
                    __builtin_trap();
                (void)packet->jsonContent();
            }
        }
    } catch (const PacketError &) {
        if (!decoder.failed())
            __builtin_trap(); // an oversize frame must end the stream
    }

    const QByteArray whole(bytes, qsizetype(length));
    try {
        const Packet packet = Packet::fromBytes(whole);
        if (Packet::fromBytes(packet.toBytes()) != packet)
            __builtin_trap();
    } catch (const PacketError &) {
        if (length >= Packet::headerSize)
            __builtin_trap();
    }
    return 0;
}
