/*
 * Acts as a hand-driven peer for session-protocol tests. The constructor starts a loopback
 * connection and feeds every incoming chunk to a packet decoder, which appends whole packets to
 * `packets`. Callers run handshake() first, which swaps handshake packets and finalizes the
 * security state. After that, sendSealed() encrypts outgoing JSON and messages() decrypts the JSON
 * packets received.
 */
#pragma once

#include "features/connection/logic/protocol/packet.h"
#include "features/connection/logic/protocol/packet_decoder.h"
#include "features/security/logic/security_service.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <vector>

namespace tarnquill::test {

using json = nlohmann::ordered_json;

// A peer written by hand on a raw socket: it speaks the session protocol step by step, so
// tests can send what a well-behaved core never would.
struct RawPeer
{
    QTcpSocket socket;
    PacketDecoder decoder;
    SecurityService security;
    std::vector<Packet> packets;

    explicit RawPeer(quint16 port)
    {
        QObject::connect(&socket, &QIODevice::readyRead, [this] {
            decoder.add(socket.readAll());
            // One read may hold several packets or only part of one, so the loop drains every
            // complete packet and leaves the rest buffered in the decoder.
            while (auto packet = decoder.next())
                packets.push_back(*packet);
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool handshake()
    {
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            return false;
        send({PacketType::handshake, security.initializeHandshake()});
        // The first packet received must be the handshake reply; anything else fails the
        // handshake.
        if (!QTest::qWaitFor([&] { return !packets.empty(); }, 5000) || packets.front().type != PacketType::handshake)
            return false;
        security.finalizeHandshake(packets.front().payload);
        return true;
    }

    void send(const Packet &packet) { socket.write(packet.toBytes()); }
    void sendSealed(const json &message)
    {
        const std::string text = message.dump();
        send({PacketType::json, security.encryptPayload(QByteArray(text.data(), qsizetype(text.size())))});
    }

    std::vector<json> messages()
    {
        std::vector<json> out;
        for (const auto &p : packets) {
            // Non-JSON packets are skipped, as are JSON packets that arrive while the handshake is
            // unfinished.
            if (p.type == PacketType::json && security.isSecure()) {
                const QByteArray plain = security.decryptPayload(p.payload);
                out.push_back(json::parse(plain.constBegin(), plain.constEnd()));
            }
        }
        return out;
    }
};

} // namespace tarnquill::test
