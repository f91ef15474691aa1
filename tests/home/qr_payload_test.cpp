// The QR code's payload and the code itself: the address it names, its keys in order,
// and an image of the code that a real reader (zbarimg) decodes back to the payload.
#include "features/home/logic/qr_payload.h"
#include "support/external_tool.h"

#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace tarnquill;

namespace {

// Dark modules on white with a four-module quiet zone, as a printed code would be.
QImage render(const QrPayload::Matrix &matrix, int scale = 6)
{
    // The quiet zone is four modules on every side, so the image is (size + 8) * scale pixels
    // square; a 21-module code at scale 6 gives 174 by 174 pixels.
    const int quiet = 4;
    // Format_RGB32 has no alpha channel, so the white fill is opaque and the reader sees only
    // black on white.
    QImage image((matrix.size + 2 * quiet) * scale, (matrix.size + 2 * quiet) * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Module (x, y) becomes a scale-by-scale square shifted by the quiet zone; only modules for
    // which dark(x, y) is true are painted, and the rest stay white from the fill.
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.dark(x, y))
                painter.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    return image;
}

} // namespace

class QrPayloadTest : public QObject
{
    Q_OBJECT

private slots:
    void bestAddress_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("best");
        QTest::newRow("home network first") << QStringList{"10.0.0.5", "192.168.1.20"} << "192.168.1.20";
        QTest::newRow("then 10.x") << QStringList{"172.20.1.1", "10.1.1.1"} << "10.1.1.1";
        QTest::newRow("then 172.16-31") << QStringList{"100.64.0.1", "172.31.9.9"} << "172.31.9.9";
        QTest::newRow("172.32 is not private") << QStringList{"172.32.0.1"} << "172.32.0.1";
        QTest::newRow("nothing usable") << QStringList{"0.0.0.0"} << "127.0.0.1";
        QTest::newRow("disconnected") << QStringList{"Disconnected", ""} << "127.0.0.1";
        QTest::newRow("empty list") << QStringList{} << "127.0.0.1";
    }
    void bestAddress()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, best);
        QCOMPARE(QrPayload::bestReachableAddress(addresses), best);
    }

    void payloadKeysInOrder()
    {
        QrPayload::Fields fields{QStringLiteral("0b3c-id"), QStringLiteral("Desk"), QStringLiteral("192.168.1.20"),
                                 5000, std::nullopt, std::nullopt};
        // With portalToken and ftp unset, "at" is written as null and no fp, fu or fw keys appear;
        // "os", "p2p" and "srv" come from build itself, since Fields has no such members; the
        // bytes are compared exactly, so key order and spacing are part of what is checked.
        const QByteArray plain = QrPayload::build(fields);
        QCOMPARE(plain, QByteArray(R"({"t":"d","id":"0b3c-id","n":"Desk","ip":"192.168.1.20","p":5000,)"
                                   R"("os":"windows","p2p":false,"srv":true,"at":null})"));
        fields.portalToken = QStringLiteral("Tok3nAbc");
        fields.ftp = QrPayload::FtpAccess{2122, QStringLiteral("android"), QStringLiteral("4821")};
        // ordered_json keeps keys in document order, whereas a plain nlohmann::json object sorts
        // them, so the order check below depends on this type.
        const auto full = nlohmann::ordered_json::parse(QrPayload::build(fields).toStdString());
        std::vector<std::string> keys;
        for (const auto &[key, value] : full.items())
            keys.push_back(key);
        // Once the token and the FTP access are set, "at" carries the token and fp, fu and fw
        // follow in that order, after every key of the plain payload.
        QVERIFY((keys == std::vector<std::string>{"t", "id", "n", "ip", "p", "os", "p2p", "srv", "at", "fp", "fu", "fw"}));
        QVERIFY(full["at"] == "Tok3nAbc" && full["fp"] == 2122 && full["fw"] == "4821");
    }

    // A real reader gets the payload back from the code, Korean name included.
    void theCodeScans()
    {
        // The scan check needs an external QR reader on PATH; without one the test is skipped
        // rather than failed.
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed (apt-get install zbar-tools)");
        QTemporaryDir dir;
        // A long id, a non-ASCII name, a token and FTP access make the payload long and
        // multi-byte, so the encoder has to pick a version above the smallest one.
        QrPayload::Fields fields{QStringLiteral("6f1c2a9e-1b2c-4d5e-8f90-123456789abc"), QString::fromUtf8("김민준의 데스크톱"),
                                 QStringLiteral("192.168.1.20"), 5000, QStringLiteral("Tok3nAbc"),
                                 QrPayload::FtpAccess{2121, QStringLiteral("android"), QStringLiteral("4821")}};
        const QByteArray payload = QrPayload::build(fields);
        const QrPayload::Matrix matrix = QrPayload::encode(payload);
        // QR versions have 17 + 4 × version modules per side (21, 25, 29 and so on), so this
        // rejects any size a reader could not accept.
        QVERIFY(matrix.size >= 21 && (matrix.size - 17) % 4 == 0); // a real QR version
        const QString png = dir.filePath(QStringLiteral("code.png"));
        QVERIFY(render(matrix).save(png));
        const test::ToolResult read =
            test::runTool(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), png});
        QVERIFY2(read.exitCode == 0, read.err.constData());
        QByteArray decoded = read.out;
        // zbarimg ends its output with a newline that is not part of the payload, so it is removed
        // before the byte comparison.
        if (decoded.endsWith('\n'))
            decoded.chop(1);
        QCOMPARE(decoded, payload);
    }
};

// Runs every private slot of the test object and returns QTest's exit code, which is non-zero when
// any check fails; argc and argv carry QTest's command-line options.
int runQrPayloadTest(int argc, char **argv)
{
    QrPayloadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qr_payload_test.moc"
