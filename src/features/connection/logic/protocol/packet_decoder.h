#pragma once

#include "features/connection/logic/protocol/packet.h"

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <optional>

namespace tarnquill {

// Cuts a byte stream back into packets. Chunks are queued as they arrive (not copied);
// each payload is copied once, straight from the queued chunks. The reader pulls packets
// one at a time, so it can stop between two packets (back-pressure) and carry on later.
class PacketDecoder
{
public:
    void add(const QByteArray &chunk);

    // The next whole packet, or nothing until more bytes arrive. Throws PacketError
    // ("Packet size exceeds limit: N bytes") for an oversize frame; the decoder is then
    // finished and yields nothing more.
    std::optional<Packet> next();

    qint64 available() const { return _available; }
    // Bytes still missing before the next header or payload is whole. A reader that adds
    // exactly this many bytes in one chunk lets the payload share that chunk, uncopied.
    qint64 bytesWanted() const
    {
        const qint64 target = _pendingLength ? qint64(*_pendingLength) : qint64(Packet::headerSize);
        return std::max<qint64>(target - _available, 0);
    }
    bool failed() const { return _failed; }

private:
    void read(char *out, qint64 count);

    std::deque<QByteArray> _chunks;
    qint64 _available = 0;
    qint64 _headOffset = 0;
    std::optional<std::uint32_t> _pendingLength;
    std::uint8_t _pendingKind = 0;
    bool _failed = false;
};

} // namespace tarnquill
