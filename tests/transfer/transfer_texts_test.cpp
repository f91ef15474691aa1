// The texts of the transfer screens: sizes, speeds, durations, percentages and the failure
// message, with the boundaries where one unit gives way to the next.
#include "features/connection/providers/connection_notifier.h"
#include "features/transfer/logic/transfer_texts.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "features/transfer/screens/transfer_view.h"
#include "l10n/app_localizations.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tarnquill;

namespace {
using OptionalDouble = std::optional<double>;
using OptionalMs = std::optional<qint64>;
using OptionalText = std::optional<QString>;
} // namespace

// Registers the std::optional aliases with Qt's meta-type system, which QTest::addColumn and
// QFETCH need in order to store and read them as row data.
Q_DECLARE_METATYPE(OptionalDouble)
Q_DECLARE_METATYPE(OptionalMs)
Q_DECLARE_METATYPE(OptionalText)

class TransferTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // Sizes use powers of 1024. Below 1024 the byte count is printed whole with B. From 1024 on it
    // is printed with one decimal in KB, MB or GB. GB is the largest unit, so 5 TiB reads 5120.0
    // GB.
    void sizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("last byte count") << 1023.0 << "1023 B";
        QTest::newRow("one KiB") << 1024.0 << "1.0 KB";
        QTest::newRow("one and a half KiB") << 1536.0 << "1.5 KB";
        // 1048575 bytes is 1023.999 KB, which rounds to 1024.0 KB; the unit follows the raw byte
        // count, not the rounded figure, so the switch to MB waits for 1048576.
        QTest::newRow("just under a MiB") << 1048575.0 << "1024.0 KB";
        QTest::newRow("one MiB") << 1048576.0 << "1.0 MB";
        QTest::newRow("just under a GiB") << 1073741823.0 << "1024.0 MB";
        QTest::newRow("one GiB") << 1073741824.0 << "1.0 GB";
        QTest::newRow("five TiB stay in GB") << 5497558138880.0 << "5120.0 GB";
    }
    void sizes()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(TransferTexts::size(bytes), text);
    }

    // The progress screen and the success screen round speeds differently.
    void speeds_data()
    {
        QTest::addColumn<OptionalDouble>("bytesPerSecond");
        QTest::addColumn<QString>("onProgress");
        QTest::addColumn<QString>("onSuccess");
        QTest::newRow("no report") << OptionalDouble{} << "0 KB/s" << "-";
        QTest::newRow("zero") << OptionalDouble{0.0} << "0.0 B/s" << "-";
        QTest::newRow("negative") << OptionalDouble{-5.0} << "-5.0 B/s" << "-";
        QTest::newRow("not a number") << OptionalDouble{std::nan("")} << "nan B/s" << "-";
        QTest::newRow("500 B/s") << OptionalDouble{500.0} << "500.0 B/s" << "500 B/s";
        QTest::newRow("one KiB/s") << OptionalDouble{1024.0} << "1.0 KB/s" << "1.0 KB/s";
        QTest::newRow("one MiB/s") << OptionalDouble{1048576.0} << "1.0 MB/s" << "1.0 MB/s";
        QTest::newRow("one GiB/s") << OptionalDouble{1073741824.0} << "1024.0 MB/s" << "1.0 GB/s";
    }
    void speeds()
    {
        QFETCH(OptionalDouble, bytesPerSecond);
        QFETCH(QString, onProgress);
        QFETCH(QString, onSuccess);
        // The NaN row still checks the success text, which must be -; only the progress text is
        // skipped.
        if (!bytesPerSecond || !std::isnan(*bytesPerSecond)) // how NaN prints is not a rule
            QCOMPARE(TransferTexts::progressSpeed(bytesPerSecond), onProgress);
        QCOMPARE(TransferTexts::successSpeed(bytesPerSecond), onSuccess);
    }

    // Durations round to the nearest second before they split into units: 59400 ms stays 59s, but
    // 59500 ms rounds to 60 s and reads 1m 0s. Missing or zero reads -, and the 1 ms and 400 ms
    // rows read <1s. From one hour on the seconds are dropped, so 26 h 3 m 20 s reads 26h 3m.
    void durations_data()
    {
        QTest::addColumn<OptionalMs>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("no report") << OptionalMs{} << "-";
        QTest::newRow("zero") << OptionalMs{0} << "-";
        QTest::newRow("one ms") << OptionalMs{1} << "<1s";
        QTest::newRow("400 ms") << OptionalMs{400} << "<1s";
        QTest::newRow("one second") << OptionalMs{1000} << "1s";
        QTest::newRow("1.5 s rounds up") << OptionalMs{1500} << "2s";
        QTest::newRow("59.4 s") << OptionalMs{59400} << "59s";
        QTest::newRow("59.5 s becomes a minute") << OptionalMs{59500} << "1m 0s";
        QTest::newRow("61 s") << OptionalMs{61000} << "1m 1s";
        QTest::newRow("just under an hour") << OptionalMs{3599000} << "59m 59s";
        QTest::newRow("one hour") << OptionalMs{3600000} << "1h 0m";
        QTest::newRow("26 h 3 m") << OptionalMs{(26 * 3600 + 3 * 60 + 20) * qint64(1000)} << "26h 3m";
    }
    void durations()
    {
        QFETCH(OptionalMs, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(TransferTexts::duration(milliseconds), text);
    }

    // The percent is the hundredfold fraction cut to a whole number and held within 0..100, and
    // NaN gives 0. So 0.999 gives 99, 1.7 gives 100 and -0.3 gives 0.
    void percentages_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing yet") << 0.0 << 0;
        QTest::newRow("0.999 is cut, not rounded") << 0.999 << 99;
        QTest::newRow("0.42") << 0.42 << 42;
        QTest::newRow("whole") << 1.0 << 100;
        QTest::newRow("above one") << 1.7 << 100;
        QTest::newRow("below zero") << -0.3 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void percentages()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(TransferTexts::percent(fraction), percent);
    }

    // No message, or an empty one, gives the localized generic failure text. A message with
    // RECEIVER_BUSY in any letter case, or with the busy wording, is replaced by the busy notice
    // in the language set by the korean flag. Any other message comes back unchanged, markup
    // included, whatever the language.
    void failureMessages_data()
    {
        QTest::addColumn<OptionalText>("message");
        QTest::addColumn<bool>("korean");
        QTest::addColumn<QString>("text");
        const QString busy = QStringLiteral("The other device is busy sending or receiving another file. Try again shortly.");
        QTest::newRow("none") << OptionalText{} << false << "Transfer failed";
        QTest::newRow("none, Korean") << OptionalText{} << true << QString::fromUtf8("전송 실패");
        QTest::newRow("empty") << OptionalText{QString()} << false << "Transfer failed";
        QTest::newRow("busy code in any case") << OptionalText{QStringLiteral("Peer said RECEIVER_BUSY")} << false
                                               << busy;
        QTest::newRow("busy words") << OptionalText{QStringLiteral("The other device is busy.")} << false << busy;
        QTest::newRow("busy, Korean")
            << OptionalText{QStringLiteral("receiver_busy")} << true
            << QString::fromUtf8("상대 기기가 다른 파일을 보내거나 받는 중입니다. 잠시 후 다시 시도해주세요.");
        QTest::newRow("anything else as it is") << OptionalText{QStringLiteral("<b>Disk full</b>")} << true
                                                << "<b>Disk full</b>";
    }
    void failureMessages()
    {
        QFETCH(OptionalText, message);
        QFETCH(bool, korean);
        QFETCH(QString, text);
        QCOMPARE(TransferTexts::progressError(message, korean), text);
    }

    // What the screens show before the first report, mid-transfer and at the end.
    void views()
    {
        // The same state objects are edited between checks, so each block depends on the edits
        // made before it.
        const auto &en = AppLocalizations::forLanguageCode(QStringLiteral("en"));
        const auto &ko = AppLocalizations::forLanguageCode(QStringLiteral("ko"));
        ConnectionState nobody;
        ConnectionState peer;
        peer.connectedDeviceId = QStringLiteral("<b>dev-1</b>");

        TransferState waiting;
        waiting.status = TransferStateStatus::waitingForAcceptance;
        waiting.isSender = true;
        // With no progress and no connected device, the view falls back to placeholders: Unknown
        // File, Unknown Device, a 1 of 1 counter and a 0 MB size, while the waiting state keeps
        // the status button visible.
        TransferView view = TransferView::of(waiting, nobody, en);
        QVERIFY(view.statusButtonVisible && view.waiting && view.isSender);
        QCOMPARE(view.statusButtonLabel, QStringLiteral("Request sent. Waiting for acceptance..."));
        QCOMPARE(view.ringText, QStringLiteral("..."));
        QCOMPARE(view.statusWord, QStringLiteral("Waiting for acceptance"));
        QCOMPARE(view.percent, QStringLiteral("0%"));
        QCOMPARE(view.fileName, QStringLiteral("Unknown File"));
        QCOMPARE(view.speed, QStringLiteral("0 KB/s"));
        QCOMPARE(view.counter, QStringLiteral("1 of 1"));
        QCOMPARE(view.sendingTo, QStringLiteral("Sending to Unknown Device via Transfer"));
        QCOMPARE(view.successSize, QStringLiteral("0 MB"));
        QCOMPARE(view.successSpeed, QStringLiteral("-"));
        QCOMPARE(view.successTime, QStringLiteral("-"));
        QCOMPARE(TransferView::of(waiting, nobody, ko).statusButtonLabel,
                 QString::fromUtf8("요청을 보냈습니다. 상대방 수락을 기다리는 중..."));

        TransferState running;
        running.status = TransferStateStatus::inProgress;
        running.activeRoute = SmartTransferRoute::lanTcp;
        // The counter reads 2 of 5 from the arguments 1 and 5, so the file index counts from zero;
        // the 3 MiB total later reads 3.0 MB.
        running.progress = TransferProgress::make(QStringLiteral("사진.jpg"), 3 * 1024 * 1024, 0, 0, 1, 5);
        running.progress->fraction = 0.999;
        running.progress->bytesPerSecond = 1048576;
        view = TransferView::of(running, peer, ko);
        QVERIFY(view.statusButtonVisible && !view.waiting && !view.isSender);
        // Even with the Korean texts the button keeps this percent and route format, and the
        // lanTcp route is named App-to-App.
        QCOMPARE(view.statusButtonLabel, QStringLiteral("99% - App-to-App"));
        QCOMPARE(view.ringText, QStringLiteral("99%"));
        // The ring fraction keeps the raw 0.999 while the percent texts are cut to 99.
        QCOMPARE(view.fraction, 0.999);
        QCOMPARE(view.statusWord, QString::fromUtf8("전송 중"));
        // The device id is inserted as given, tags included, into the Korean phrase.
        QCOMPARE(view.sendingTo, QString::fromUtf8("<b>dev-1</b>에게 전송 중 via App-to-App"));
        QCOMPARE(view.speed, QStringLiteral("1.0 MB/s"));
        QCOMPARE(view.counter, QStringLiteral("2 of 5"));
        QCOMPARE(view.fileName, QString::fromUtf8("사진.jpg"));
        QCOMPARE(view.fileLine, QString::fromUtf8("전송 중 - App-to-App"));

        running.progress->fraction = 1.4; // never past a full ring
        // 1.4 is clamped both in the ring fraction and in the percent text.
        QCOMPARE(TransferView::of(running, peer, en).fraction, 1.0);
        QCOMPARE(TransferView::of(running, peer, en).percent, QStringLiteral("100%"));

        // Copied from the running state, so it keeps the 3 MiB total and the edited progress; only
        // the status, speed and elapsed time change.
        TransferState done = running;
        done.status = TransferStateStatus::completed;
        done.progress->bytesPerSecond = 500;
        done.progress->elapsedMs = 59500;
        view = TransferView::of(done, peer, en);
        // A completed transfer hides the status button; 500 B/s prints without a decimal and 59500
        // ms rounds up to 1m 0s.
        QVERIFY(!view.statusButtonVisible);
        QCOMPARE(view.successSubtitle, QStringLiteral("Successfully sent to <b>dev-1</b>"));
        QCOMPARE(view.successSize, QStringLiteral("3.0 MB"));
        QCOMPARE(view.successSpeed, QStringLiteral("500 B/s"));
        QCOMPARE(view.successTime, QStringLiteral("1m 0s"));
        QCOMPARE(TransferView::of(done, peer, ko).successSubtitle,
                 QString::fromUtf8("<b>dev-1</b>(으)로 성공적으로 전송되었습니다"));

        // A default-constructed state hides the button as well.
        QVERIFY(!TransferView::of(TransferState{}, nobody, en).statusButtonVisible);
        // toMap exposes the view fields under their member names.
        QCOMPARE(view.toMap().value(QStringLiteral("successTime")).toString(), QStringLiteral("1m 0s"));
    }
};

// Returns the QTest::qExec result, zero when every test passed, so a shared main can run several
// test objects in one process.
int runTransferTextsTest(int argc, char **argv)
{
    TransferTextsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_texts_test.moc"
