/*
 * Rebuilds frames from a queue of arrived chunks. next() reads each header once and keeps its
 * length and kind until the payload is whole, so a partly arrived frame is never parsed twice.
 * _headOffset marks how much of the front chunk is already used, and _available counts the unread
 * bytes across all chunks.
 */
#include "features/connection/logic/protocol/packet_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnquill {

void PacketDecoder::add(const QByteArray &chunk)
{
    // Empty chunks are never queued, so read always makes progress on the front chunk. After a
    // failure every new byte is discarded.
    if (chunk.isEmpty() || _failed)
        return;
    _chunks.push_back(chunk);
    _available += chunk.size();
}

// The caller must make sure count is no larger than _available. Each fully used front chunk is
// popped and the offset reset.
void PacketDecoder::read(char *out, qint64 count)
{
    while (count > 0) {
        const QByteArray &head = _chunks.front();
        const qint64 take = std::min<qint64>(count, head.size() - _headOffset);
        std::memcpy(out, head.constData() + _headOffset, std::size_t(take));
        out += take;
        count -= take;
        _available -= take;
        _headOffset += take;
        if (_headOffset == head.size()) {
            _chunks.pop_front();
            _headOffset = 0;
        }
    }
}

std::optional<Packet> PacketDecoder::next()
{
    if (_failed)
        return std::nullopt;
    if (!_pendingLength) {
        if (_available < Packet::headerSize)
            return std::nullopt;
        unsigned char header[Packet::headerSize];
        read(reinterpret_cast<char *>(header), Packet::headerSize);
        const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                     (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
        // The queue is wiped and the decoder marked failed before throwing, so no later call reads
        // the rest of the stream as frames.
        if (length > Packet::maxPayloadSize) {
            _failed = true;
            _chunks.clear();
            _available = 0;
            throw PacketError("Packet size exceeds limit: " + std::to_string(length) + " bytes");
        }
        _pendingLength = length;
        _pendingKind = header[4];
    }
    // Until the payload is whole, the header stays consumed and the next call resumes from here.
    if (_available < qint64(*_pendingLength))
        return std::nullopt;

    Packet packet{packetTypeFromValue(_pendingKind), QByteArray()};
    // A zero-length payload yields an empty QByteArray without reading anything.
    if (*_pendingLength > 0) {
        // A payload that is exactly one whole queued chunk is shared, not copied.
        if (_headOffset == 0 && _chunks.front().size() == qsizetype(*_pendingLength)) {
            packet.payload = _chunks.front();
            _chunks.pop_front();
            _available -= *_pendingLength;
        } else {
            // A payload that starts mid-chunk or spans several chunks is copied out. For example,
            // if the header was taken from a 15-byte chunk, a 10-byte payload is read from its
            // remaining bytes.
            packet.payload.resize(qsizetype(*_pendingLength));
            read(packet.payload.data(), *_pendingLength);
        }
    }
    // Clearing the pending length makes the next call read a fresh header.
    _pendingLength.reset();
    return packet;
}

} // namespace tarnquill
