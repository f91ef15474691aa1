/*
 * Checks the frame format and both decoders. frameLayout pins a frame as a 4-byte big-endian
 * length, a 1-byte kind, then the payload. PacketDecoder tests feed bytes in arbitrary pieces and
 * drain next() until it yields nothing. The tests cover split frames, several frames in one chunk,
 * the exact size limit and the latched failure after an oversize header. Packet::fromBytes is
 * tested on whole messages, along with jsonContent's acceptance rules and fromJson's member order.
 */
#include "features/connection/logic/protocol/packet.h"
#include "features/connection/logic/protocol/packet_decoder.h"

#include <QTest>

#include <vector>

using namespace tarnquill;

// Registers Packet with the meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(tarnquill::Packet)

namespace {

// next() yields an empty result while no complete frame is buffered; each complete packet is moved
// out in order.
std::vector<Packet> drain(PacketDecoder &decoder)
{
    std::vector<Packet> out;
    while (auto packet = decoder.next())
        out.push_back(std::move(*packet));
    return out;
}

// Builds a bare header with any length and kind, including values no real Packet would carry, such
// as kind 7 or a length over the limit.
QByteArray header(quint32 length, quint8 kind)
{
    QByteArray h(5, Qt::Uninitialized);
    Packet::writeHeader(h.data(), PacketType(kind), length);
    return h;
}

} // namespace

class PacketTest : public QObject
{
    Q_OBJECT

private slots:
    void frameLayout()
    {
        const Packet packet{PacketType::json, QByteArray("{}")};
        // Length 00000002, kind 01 for json, then 7b7d for "{}"; 300 bytes gives the length 0x12c
        // followed by kind 02 for binary.
        QCOMPARE(packet.toBytes(), QByteArray::fromHex("00000002017b7d"));
        QCOMPARE((Packet{PacketType::binary, QByteArray(300, 'x')}.toBytes().left(5)),
                 QByteArray::fromHex("0000012c02"));
    }

    void aFrameSplitAtEveryByteDecodesTheSame()
    {
        const Packet original{PacketType::binary, QByteArray("split me anywhere, I stay whole")};
        const QByteArray frame = original.toBytes();
        // cut runs from 0 to size inclusive, so both an empty first chunk and an empty second
        // chunk are covered.
        for (int cut = 0; cut <= frame.size(); ++cut) {
            PacketDecoder decoder;
            decoder.add(frame.left(cut));
            std::vector<Packet> got = drain(decoder);
            decoder.add(frame.mid(cut));
            const auto rest = drain(decoder);
            got.insert(got.end(), rest.begin(), rest.end());
            QCOMPARE(got.size(), std::size_t(1));
            QCOMPARE(got[0], original);
            // available() of 0 means no leftover bytes stay buffered after the frame.
            QCOMPARE(decoder.available(), 0);
        }
    }

    void aFrameFedOneByteAtATime()
    {
        const Packet original{PacketType::json, QByteArray("{\"type\":\"identity\"}")};
        PacketDecoder decoder;
        std::vector<Packet> got;
        for (char c : original.toBytes()) {
            decoder.add(QByteArray(1, c));
            for (auto &p : drain(decoder))
                got.push_back(p);
        }
        QCOMPARE(got.size(), std::size_t(1));
        QCOMPARE(got[0], original);
    }

    void severalFramesInOneChunkComeOutInOrder()
    {
        const std::vector<Packet> sent{{PacketType::handshake, QByteArray(32, 'k')},
                                       {PacketType::json, QByteArray("{}")},
                                       {PacketType::binary, QByteArray()},
                                       {PacketType::binary, QByteArray(1000, 'b')}};
        QByteArray stream;
        for (const auto &p : sent)
            stream += p.toBytes();
        PacketDecoder decoder;
        decoder.add(stream);
        QCOMPARE(drain(decoder), sent);
    }

    void emptyPayloadAndUnknownKind()
    {
        PacketDecoder decoder;
        // A zero-length frame yields an empty payload and does not swallow the next header; the
        // unknown kind 7 comes out as binary.
        decoder.add(header(0, 1) + header(3, 7) + QByteArray("abc"));
        const auto got = drain(decoder);
        QCOMPARE(got.size(), std::size_t(2));
        QCOMPARE(got[0], (Packet{PacketType::json, QByteArray()}));
        QCOMPARE(got[1], (Packet{PacketType::binary, QByteArray("abc")}));
    }

    void theSizeLimitIsExact()
    {
        PacketDecoder atLimit;
        atLimit.add(header(Packet::maxPayloadSize, 2));
        atLimit.add(QByteArray(Packet::maxPayloadSize - 1, 'z'));
        // The payload is one byte short of the limit, so nothing is emitted until the last byte
        // arrives.
        QVERIFY(!atLimit.next());
        atLimit.add(QByteArray(1, 'z'));
        const auto packet = atLimit.next();
        QVERIFY(packet);
        QCOMPARE(packet->payload.size(), qsizetype(Packet::maxPayloadSize));

        PacketDecoder over;
        over.add(header(Packet::maxPayloadSize + 1, 2));
        try {
            over.next();
            QFAIL("an oversize frame must be refused");
        } catch (const PacketError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Packet size exceeds limit: 10485761 bytes"));
        }
        // Failure latches: a valid frame added afterwards is not decoded.
        QVERIFY(over.failed());
        over.add(Packet{PacketType::json, "{}"}.toBytes());
        QVERIFY(!over.next()); // nothing more is decoded from that stream
    }

    void wholeMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("payload");
        // Fewer than 5 bytes throws. fromBytes takes everything after the header as payload,
        // whatever the length field says, and maps kind 9 to binary (2).
        QTest::newRow("four bytes") << QByteArray::fromHex("00000000") << false << 0 << QByteArray();
        QTest::newRow("five bytes") << QByteArray::fromHex("0000000001") << true << 1 << QByteArray();
        QTest::newRow("length ignored") << QByteArray::fromHex("ffffffff00") + "key" << true << 0 << QByteArray("key");
        QTest::newRow("unknown kind") << QByteArray::fromHex("0000000009") + "x" << true << 2 << QByteArray("x");
    }

    void wholeMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(PacketError, Packet::fromBytes(bytes));
            return;
        }
        const Packet packet = Packet::fromBytes(bytes);
        QTEST(int(packet.type), "kind");
        QTEST(packet.payload, "payload");
    }

    void jsonContent_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("isObject");
        // Only a valid UTF-8 JSON object in a json-kind packet yields content. An array, a string,
        // truncated text, invalid UTF-8, the binary kind and an empty payload all yield none.
        QTest::newRow("object") << 1 << QByteArray("{\"type\":\"x\",\"n\":1}") << true;
        QTest::newRow("array") << 1 << QByteArray("[1,2]") << false;
        QTest::newRow("string") << 1 << QByteArray("\"hi\"") << false;
        QTest::newRow("truncated") << 1 << QByteArray("{\"type\":") << false;
        QTest::newRow("not utf-8") << 1 << QByteArray("{\"a\":\"\xff\"}") << false;
        QTest::newRow("binary kind") << 2 << QByteArray("{}") << false;
        QTest::newRow("empty") << 1 << QByteArray() << false;
    }

    void jsonContent()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, payload);
        QFETCH(bool, isObject);
        const auto content = Packet{PacketType(kind), payload}.jsonContent();
        QCOMPARE(content.has_value(), isObject);
    }

    void fromJsonKeepsMemberOrder()
    {
        // ordered_json keeps insertion order, and fromJson writes it compactly. These are the same
        // bytes the busy refusal is expected to send in the connection service test.
        nlohmann::ordered_json object;
        object["type"] = "transfer_response";
        object["accepted"] = false;
        object["reason"] = "receiver_busy";
        const Packet packet = Packet::fromJson(object);
        QCOMPARE(packet.type, PacketType::json);
        QCOMPARE(packet.payload,
                 QByteArray("{\"type\":\"transfer_response\",\"accepted\":false,\"reason\":\"receiver_busy\"}"));
        QCOMPARE(packet.jsonContent(), object);
    }
};

// Called from main in tst_connection.cpp.
int runPacketTest(int argc, char **argv)
{
    PacketTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "packet_test.moc"
