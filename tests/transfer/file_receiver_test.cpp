/*
 * Tests the FileReceiver state machine by feeding it hand-built packets and checking the files it
 * leaves in a temporary folder. header() builds a file_transfer_v1 JSON packet, data() builds a
 * binary chunk, and typed() builds a bare message of one type. Each test creates a receiver, calls
 * prepare(), then drives handle(). It inspects the returned step (ack, progress, fileComplete,
 * failure and the rest) alongside the files on disk. Every test gets its own folder, so leftovers
 * from one cannot affect another.
 */
#include "features/transfer/logic/file_receiver.h"
#include "features/transfer/logic/resume_record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;
using json = nlohmann::ordered_json;

namespace {

// Builds the header a sender sends before a file's bytes. The last-modified time is included only
// when given, and total_count is always 3.
Packet header(const QString &name, qint64 size, qint64 offset = 0, std::optional<qint64> modified = std::nullopt,
              qint64 index = 0)
{
    json message;
    message["type"] = "file_transfer_v1";
    message["name"] = name.toStdString();
    message["size"] = size;
    message["index"] = index;
    message["total_count"] = 3;
    message["start_offset"] = offset;
    if (modified)
        message["last_modified_millis"] = *modified;
    return Packet::fromJson(message);
}

Packet data(const QByteArray &bytes)
{
    return {PacketType::binary, bytes};
}

Packet typed(const char *type)
{
    json message;
    message["type"] = type;
    return Packet::fromJson(message);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The receiving state machine against real files in a temporary folder.
class FileReceiverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _root;
    QString _folder;
    const QString _sender = QStringLiteral("sender-1");

    QString at(const QString &name) const { return _folder + QLatin1Char('/') + name; }

private slots:
    void init()
    {
        // The static counter gives each test function, and each data row, a fresh folder under the
        // shared root: .../1/in, then .../2/in. The folder is not created here; prepare() must
        // make it.
        static int run = 0;
        _folder = _root.path() + QStringLiteral("/%1/in").arg(++run);
    }

    void receivesAFileAndKeepsItsTime()
    {
        FileReceiver receiver(_folder + QStringLiteral("  "), _sender);
        receiver.prepare();
        QVERIFY(QFileInfo(_folder).isDir());
        const qint64 modified = 1600000000123;
        // A header for a non-empty file brings no ack. This 6-byte file completes only after 3 + 3
        // data bytes, when the ack carries the full size.
        QVERIFY(!receiver.handle(header(QStringLiteral("a.bin"), 6, 0, modified)).ack);
        auto step = receiver.handle(data("abc"));
        QVERIFY(!step.ack);
        QCOMPARE(step.progress->done, 3);
        QVERIFY2(QFileInfo::exists(at(QStringLiteral("a.bin.partial.info"))), "an unfinished file gets its record");
        step = receiver.handle(data("def"));
        QVERIFY(step.ack && step.ack->ok);
        QCOMPARE(step.ack->size, 6);
        QCOMPARE(step.fileComplete->first, QStringLiteral("a.bin"));
        QCOMPARE(readAll(at(QStringLiteral("a.bin"))), QByteArray("abcdef"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("a.bin.partial"))));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("a.bin.partial.info"))));
        QCOMPARE(QFileInfo(at(QStringLiteral("a.bin"))).lastModified().toMSecsSinceEpoch(), modified);
    }

    void resumesOnlyTheSameFile_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("recordSize");
        QTest::addColumn<QString>("recordSender");
        QTest::addColumn<QByteArray>("expected");
        // The partial file holds "hello" (5 bytes) of a 10-byte file; the sender sends the
        // bytes from its offset on, "hello world" style.
        QTest::newRow("same file") << qint64(5) << qint64(10) << "sender-1" << QByteArray("hello12345");
        // With offset 4, the 5 bytes already held do not match the offset, so the receiver starts
        // over and keeps only the 6 bytes sent.
        QTest::newRow("offset differs") << qint64(4) << qint64(10) << "sender-1" << QByteArray("o12345");
        // A record from another sender, a different size or no record at all means the partial
        // file is not reused; the sent bytes replace it.
        QTest::newRow("other sender") << qint64(5) << qint64(10) << "sender-2" << QByteArray("12345");
        QTest::newRow("other size") << qint64(5) << qint64(11) << "sender-1" << QByteArray("12345");
        QTest::newRow("no record") << qint64(5) << qint64(-1) << "" << QByteArray("12345");
        // Offset zero asks for the whole file, so even a matching record is not resumed.
        QTest::newRow("offset zero") << qint64(0) << qint64(10) << "sender-1" << QByteArray("12345");
    }
    void resumesOnlyTheSameFile()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, recordSize);
        QFETCH(QString, recordSender);
        QFETCH(QByteArray, expected);
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        const QString partial = at(QStringLiteral("f.txt.partial"));
        writeFile(partial, "hello");
        // A negative size in the row means no resume record is written beside the partial file.
        if (recordSize >= 0)
            ResumeRecord{recordSize, 42, recordSender}.write(partial);
        // The modified time 42 matches the record's second field, so only size, sender and offset
        // vary between rows.
        receiver.handle(header(QStringLiteral("f.txt"), 10, offset, 42));
        // The sender resends what the receiver does not hold; here it just streams what
        // the test says the receiver should end up with after the resumed part.
        const bool resumed = expected.startsWith("hello");
        // When resumed, only the missing 5 bytes are sent, and "hello" plus "12345" fills and
        // completes the 10-byte file. Otherwise the tail is short of 10 bytes, so no ack comes and
        // the partial file holds just what was sent.
        const QByteArray tail = resumed ? expected.mid(5) : expected;
        const auto step = receiver.handle(data(tail));
        if (resumed) {
            QCOMPARE(step.progress->done, 10);
            QVERIFY(step.ack && step.ack->ok);
            QCOMPARE(readAll(at(QStringLiteral("f.txt"))), expected);
        } else {
            QVERIFY(!step.ack);
            QCOMPARE(step.progress->done, qint64(tail.size()));
            QCOMPARE(readAll(partial), tail);
        }
    }

    void anOverrunNeverReplacesAGoodFile()
    {
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        writeFile(at(QStringLiteral("keep.txt")), "original");
        receiver.handle(header(QStringLiteral("keep.txt"), 4));
        // Six bytes arrive for a 4-byte file. The step reports a failed ack showing the 6 bytes
        // received, keeps them in the partial file, and leaves keep.txt untouched.
        const auto step = receiver.handle(data("123456"));
        QVERIFY(step.ack);
        QVERIFY(!step.ack->ok);
        QCOMPARE(step.ack->size, 6);
        QVERIFY(step.failure);
        QVERIFY(!step.fileComplete);
        QCOMPARE(readAll(at(QStringLiteral("keep.txt"))), QByteArray("original"));
        QCOMPARE(readAll(at(QStringLiteral("keep.txt.partial"))), QByteArray("123456"));
    }

    void replacesAnExistingFileOnlyWhenComplete()
    {
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        writeFile(at(QStringLiteral("doc.txt")), "old");
        receiver.handle(header(QStringLiteral("doc.txt"), 6));
        receiver.handle(data("new"));
        // After 3 of 6 bytes the old file still holds its content; it is replaced only when the
        // last byte arrives.
        QCOMPARE(readAll(at(QStringLiteral("doc.txt"))), QByteArray("old"));
        receiver.handle(data("er!"));
        QCOMPARE(readAll(at(QStringLiteral("doc.txt"))), QByteArray("newer!"));
    }

    void refusesNamesThatLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dot dot") << "..";
        // None of these names gives a usable name in the folder, so handle() must throw before
        // anything appears in the folder or its parent.
        QTest::newRow("ends in a slash") << "../../";
        QTest::newRow("control character") << "a\tb";
    }
    void refusesNamesThatLeaveTheFolder()
    {
        QFETCH(QString, name);
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        QVERIFY_THROWS_EXCEPTION(TransferError, receiver.handle(header(name, 3)));
        QVERIFY(QDir(_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QVERIFY(QDir(_folder + QStringLiteral("/..")).entryList(QDir::Files).isEmpty());
    }

    void storesNamesWithFoldersByTheirLastPart()
    {
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        // Slash and backslash both count as separators, so only a.txt is kept and no subfolder is
        // made.
        receiver.handle(header(QStringLiteral("sub/dir\\a.txt"), 2));
        receiver.handle(data("ok"));
        QCOMPARE(readAll(at(QStringLiteral("a.txt"))), QByteArray("ok"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("sub"))));
    }

    void finishesAnEmptyFileAtOnce()
    {
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        // A size of 0 needs no data packets: the header alone completes the file, with no progress
        // and no file left open.
        const auto step = receiver.handle(header(QStringLiteral("empty"), 0));
        QVERIFY(step.ack && step.ack->ok);
        QCOMPARE(step.ack->size, 0);
        QCOMPARE(step.fileComplete->second, 0);
        QVERIFY(!step.progress);
        QVERIFY(QFileInfo(at(QStringLiteral("empty"))).isFile());
        QVERIFY(!receiver.hasOpenFile());
    }

    void handlesTheOtherMessages()
    {
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        QVERIFY(!receiver.handle(data("stray")).progress);
        QCOMPARE(receiver.endOfStreamError(), QStringLiteral("Connection closed before transfer completed"));
        receiver.handle(header(QStringLiteral("one.txt"), 10));
        receiver.handle(data("12"));
        // Once a file is open, the end-of-stream message names it and gives the bytes so far, here
        // 2 of 10.
        QCOMPARE(receiver.endOfStreamError(), QStringLiteral("Connection closed before one.txt finished (2/10 bytes)"));
        // A second header leaves the first file a partial file.
        receiver.handle(header(QStringLiteral("two.txt"), 10, 0, std::nullopt, 1));
        receiver.handle(data("3"));
        QCOMPARE(readAll(at(QStringLiteral("one.txt.partial"))), QByteArray("12"));
        json request;
        request["type"] = "transfer_request";
        request["session_id"] = "s-9";
        // A transfer_request mid-stream is reported through resendSessionId, carrying its session
        // id.
        QCOMPARE(receiver.handle(Packet::fromJson(request)).resendSessionId.value_or(QString()), QStringLiteral("s-9"));
        QVERIFY(!receiver.handle({PacketType::json, "not json"}).completed);
        QVERIFY(receiver.handle(typed("transfer_complete")).completed);
        // transfer_complete does not finish the unfinished two.txt; its one byte stays in the
        // partial file.
        QCOMPARE(readAll(at(QStringLiteral("two.txt.partial"))), QByteArray("3"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("two.txt"))));
        QVERIFY(receiver.handle(typed("transfer_abort")).remoteReset);
        QVERIFY(receiver.handle(typed("session_reset")).remoteReset);
    }

    void reportsFileSystemFailures()
    {
        // A folder that cannot be made.
        writeFile(_root.path() + QStringLiteral("/plain-file"), "x");
        FileReceiver blocked(_root.path() + QStringLiteral("/plain-file/in"), _sender);
        QVERIFY_THROWS_EXCEPTION(TransferError, blocked.prepare());

        // A full disk: the partial file is the kernel's always-full device.
        FileReceiver receiver(_folder, _sender);
        receiver.prepare();
        // The receiver writes through this link, so the data write in the next step fails.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), at(QStringLiteral("big.bin.partial"))));
        receiver.handle(header(QStringLiteral("big.bin"), 4));
        try {
            receiver.handle(data("1234"));
            QFAIL("a write to a full disk must fail");
        } catch (const TransferError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Could not write")), e.what());
        }
        // After a write failure, no file stays open and no final big.bin exists.
        QVERIFY(!receiver.hasOpenFile());
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("big.bin"))));
    }
};

int runFileReceiverTest(int argc, char **argv)
{
    FileReceiverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "file_receiver_test.moc"
