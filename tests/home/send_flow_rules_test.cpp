// The send flow's pure rules: which failure note (and way out) a failure gets, the
// network banner, the file checks of a picked selection and the web portal's address.
#include "features/home/logic/send_flow_rules.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/app_localizations.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <QTest>

using namespace tarnquill;
using Action = FailurePresentation::Action;
using Route = SmartTransferRoute;

namespace {

const AppLocalizations &english()
{
    // Each call looks the English texts up by language code and hands back a const reference, so
    // every test shares one set of strings instead of building its own.
    return AppLocalizations::forLanguageCode(QStringLiteral("en"));
}

const AppLocalizations &korean()
{
    return AppLocalizations::forLanguageCode(QStringLiteral("ko"));
}

// Describes the device the rules see: known false means there is no device at all, and ftp and
// token switch on the two fallback routes a device can offer.
struct Target
{
    bool known = true;
    bool ftp = false;
    bool token = false;
};

// Yields nullopt for an unknown target; otherwise a device whose FTP port (2121) and auth token
// are set only when the matching flag asks for them, leaving them empty so the rules see the route
// as absent.
std::optional<DiscoveredDevice> targetOf(const Target &shape)
{
    if (!shape.known)
        return std::nullopt;
    DiscoveredDevice device;
    device.username = QStringLiteral("Desk");
    device.ip = QStringLiteral("192.168.1.20");
    if (shape.ftp)
        device.ftpPort = 2121;
    if (shape.token)
        device.authToken = QStringLiteral("t0k");
    return device;
}

} // namespace

// These declarations let QTest columns and QFETCH carry the helper struct, the optional route and
// the action enum; without them the data tables would not compile.
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(std::optional<Route>)
Q_DECLARE_METATYPE(FailurePresentation::Action)

class SendFlowRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the choice order: an FTP-capable target gets FTP first, even over a suggested
    // portal; a token with nothing suggested gets the portal; a suggestion the target cannot serve
    // yields no action; otherwise recovery comes from the message text or the failure count.
    void failurePresentation_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failures");
        QTest::addColumn<std::optional<Route>>("suggested");
        QTest::addColumn<Target>("target");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("label");
        // An empty optional stands for "the transfer suggested no fallback route".
        const std::optional<Route> none;
        const QString troubleshoot = QStringLiteral("Troubleshoot");
        const QString portal = QStringLiteral("Open Web Portal");
        // Contrast with the plain-failure row below: both have one failure, so "Connection
        // refused" earns Troubleshoot by its text alone.
        QTest::newRow("refused, bare target: recovery") << "Connection refused" << 1 << none << Target{} << Action::troubleshoot
                                                        << troubleshoot;
        QTest::newRow("refused, target with FTP: FTP instead")
            << "Connection refused" << 1 << none << Target{true, true, false} << Action::ftp << "FTP";
        // The target has both FTP and a token and the portal was suggested, yet FTP is chosen;
        // zero failures shows the count plays no part here.
        QTest::newRow("FTP wins over a suggested portal")
            << "Declined" << 0 << std::optional<Route>(Route::webFallback) << Target{true, true, true} << Action::ftp
            << "FTP";
        QTest::newRow("token and nothing suggested: portal")
            << "Declined" << 1 << none << Target{true, false, true} << Action::webPortal << portal;
        // A suggested portal is not offered when the target has no token to open it with, and no
        // other action replaces it.
        QTest::newRow("suggested portal, no token: nothing")
            << "Declined" << 1 << std::optional<Route>(Route::webFallback) << Target{} << Action::none << QString();
        // The suggested FTP route is kept even though this target cannot use it, so the
        // token-based portal is not offered instead and the action stays empty.
        QTest::newRow("suggested FTP, target without FTP but with a token: the suggestion stands, unusable")
            << "Declined" << 1 << std::optional<Route>(Route::ftp) << Target{true, false, true} << Action::none
            << QString();
        // With no device, the suggested FTP route is dropped, and two failures are enough to offer
        // Troubleshoot despite a message that would not trigger it.
        QTest::newRow("no target: no fallback, recovery by count")
            << "Declined" << 2 << std::optional<Route>(Route::ftp) << Target{false} << Action::troubleshoot
            << troubleshoot;
        QTest::newRow("plain failure: no action") << "Transfer declined" << 1 << none << Target{} << Action::none
                                                  << QString();
        // Each message gets Troubleshoot at zero failures, so text matching alone triggers
        // recovery; "Operation TIMED OUT" in capitals shows the match ignores case.
        const char *network[] = {"No route to host", "Operation TIMED OUT", "bad address 0.0.0.0",
                                 "Secure pairing failed", "Socket closed"};
        for (const char *message : network)
            QTest::addRow("recovery for \"%s\"", message) << message << 0 << none << Target{} << Action::troubleshoot
                                                          << troubleshoot;
    }
    // Every row must keep the busy dialog off and produce the English prefix plus the raw error
    // message, so only the action and its label vary between rows.
    void failurePresentation()
    {
        QFETCH(QString, message);
        QFETCH(int, failures);
        QFETCH(std::optional<Route>, suggested);
        QFETCH(Target, target);
        QFETCH(Action, action);
        QFETCH(QString, label);
        TransferState state;
        state.status = TransferStateStatus::failed;
        state.errorMessage = message;
        state.failureCount = failures;
        state.suggestedFallbackRoute = suggested;
        // Building the device from the row's Target means the unknown case passes nullopt into the
        // rules.
        const FailurePresentation shown = FailurePresentation::of(state, targetOf(target), english());
        QVERIFY(!shown.busyDialog);
        QCOMPARE(shown.text, QStringLiteral("Transfer failed: ") + message);
        QCOMPARE(shown.action, action);
        QCOMPARE(shown.actionLabel, label);
    }

    // The first three rows each contain a recognised busy phrase in mixed case; "Device busy"
    // shows the word busy on its own does not match.
    void busyReceiversGetTheDialog_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("busy");
        QTest::newRow("code in capitals") << "Rejected: RECEIVER_BUSY" << true;
        QTest::newRow("receiver is busy") << "The Receiver Is Busy" << true;
        QTest::newRow("other device is busy") << "The other device is busy sending or receiving another file." << true;
        QTest::newRow("busy alone is not enough") << "Device busy" << false;
    }
    void busyReceiversGetTheDialog()
    {
        QFETCH(QString, message);
        QFETCH(bool, busy);
        TransferState state;
        state.errorMessage = message;
        // Five failures and a target with both FTP and a token would normally yield an action, so
        // a busy match is proven to override all of it.
        state.failureCount = 5;
        const FailurePresentation shown = FailurePresentation::of(state, targetOf(Target{true, true, true}), english());
        QCOMPARE(shown.busyDialog, busy);
        // A default presentation with only busyDialog set; equality with it means a busy receiver
        // gets no text, action or label, only the dialog.
        FailurePresentation dialogOnly;
        dialogOnly.busyDialog = true;
        if (busy)
            QVERIFY(shown == dialogOnly);
        else
            QCOMPARE(shown.action, Action::ftp);
    }

    void failureTextsInKorean()
    {
        // Status is left at its default here, so the Korean text and labels are produced without
        // the failed status being set.
        TransferState state;
        state.errorMessage = QStringLiteral("Connection refused");
        FailurePresentation shown = FailurePresentation::of(state, targetOf(Target{}), korean());
        // Only the prefix is translated; the error message is passed through unchanged.
        QCOMPARE(shown.text, QStringLiteral("전송 실패: Connection refused"));
        QCOMPARE(shown.actionLabel, QStringLiteral("문제 해결"));
        // A token-only target with nothing suggested gets the portal action, now with its Korean
        // label.
        shown = FailurePresentation::of(state, targetOf(Target{true, false, true}), korean());
        QCOMPARE(shown.actionLabel, QStringLiteral("웹 포털 열기"));
    }

    // Rows cover a private address, a single failure, the 100.64 carrier range, an all-zero and an
    // empty address, and two or more failures, each open and collapsed; a compact banner shows
    // only its chip.
    void hotspotGuidance_data()
    {
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<QString>("shownTitle"); // the chip's text when compact
        QTest::newRow("private address: ready") << "192.168.1.4" << 0 << false << true << false
                                                << "Direct transfer ready";
        QTest::newRow("one failure is not yet repeated") << "192.168.1.4" << 1 << false << true << false
                                                         << "Direct transfer ready";
        // Open, a carrier-range address gives the full warning, whose title carries the address in
        // parentheses.
        QTest::newRow("carrier NAT: full warning") << "100.64.3.7" << 0 << false << false << true
                                                   << "Restricted network detected (100.64.3.7)";
        // Collapsing the same warning keeps it restricted but shrinks it to a chip that still
        // names the address.
        QTest::newRow("carrier NAT, closed: red chip") << "100.64.3.7" << 0 << true << true << true
                                                       << "Restricted network (100.64.3.7)";
        QTest::newRow("100.65 is an ordinary address") << "100.65.0.1" << 0 << false << true << false
                                                       << "Direct transfer ready";
        QTest::newRow("no address") << "0.0.0.0" << 0 << false << false << true
                                    << "Restricted network detected (0.0.0.0)";
        // An empty address counts as restricted, so the chip shows empty parentheses.
        QTest::newRow("empty address") << "" << 0 << true << true << true << "Restricted network ()";
        // Two failures are the first count treated as repeated; the banner opens with its own
        // title and is not marked restricted.
        QTest::newRow("repeated failures") << "10.0.0.2" << 2 << false << false << false
                                           << "Repeated transfer failures";
        // Collapsed, the repeated-failure warning does not keep a warning chip; the chip reads as
        // ready.
        QTest::newRow("repeated failures, closed") << "10.0.0.2" << 3 << true << true << false
                                                   << "Direct transfer ready";
    }
    void hotspotGuidance()
    {
        QFETCH(QString, localIp);
        QFETCH(int, failures);
        QFETCH(bool, collapsed);
        QFETCH(bool, compact);
        QFETCH(bool, restricted);
        QFETCH(QString, shownTitle);
        const HotspotGuidance guidance = HotspotGuidance::of(localIp, failures, collapsed, english());
        QCOMPARE(guidance.compact, compact);
        QCOMPARE(guidance.restricted, restricted);
        // A compact banner is judged by its chip, a full one by its title, so one expected column
        // serves both shapes.
        QCOMPARE(compact ? guidance.chip : guidance.title, shownTitle);
        // Body text exists exactly when the banner is not compact.
        QCOMPARE(guidance.text.isEmpty(), compact);
        if (!compact)
            QVERIFY(guidance.text.contains(restricted ? QStringLiteral("Mobile Hotspot on one device")
                                                      : QStringLiteral("failed repeatedly")));
    }

    void hotspotGuidanceInKorean()
    {
        const HotspotGuidance full = HotspotGuidance::of(QStringLiteral("100.64.3.7"), 0, false, korean());
        QCOMPARE(full.title, QStringLiteral("제한된 네트워크 감지됨 (100.64.3.7)"));
        QVERIFY(full.text.startsWith(QStringLiteral("이 Wi-Fi 네트워크가")));
        // Both the ready chip and the repeated-failure title are translated in the same way as the
        // restricted title.
        QCOMPARE(HotspotGuidance::of(QStringLiteral("10.1.1.1"), 0, false, korean()).chip,
                 QStringLiteral("직접 전송 준비됨"));
        QCOMPARE(HotspotGuidance::of(QStringLiteral("10.1.1.1"), 2, false, korean()).title,
                 QStringLiteral("전송 실패가 반복됨"));
    }

    // 130 paths are asked about in three batches, 64, 64 and 2; what is kept keeps its order.
    void regularFilesAreCheckedInBatches()
    {
        QStringList paths;
        // Paths end in their index 0 to 129, so the fake check below can read the number back.
        for (int i = 0; i < 130; ++i)
            paths.append(QStringLiteral("/picked/%1").arg(i));
        QList<qsizetype> batches;
        // The fake check records each batch's size and answers one flag per path in batch order;
        // names ending in digit 3 come back as not regular.
        const auto check = [&batches](const QStringList &batch) {
            batches.append(batch.size());
            QList<bool> regular;
            for (const QString &path : batch)
                regular.append(path.section(QLatin1Char('/'), -1).toInt() % 10 != 3); // 3, 13, 23... are folders
            return regular;
        };
        const SendFlowRules::RegularFiles files = SendFlowRules::regularFilesOnly(paths, check);
        QCOMPARE(batches, (QList<qsizetype>{64, 64, 2}));
        // The indexes 3, 13, up to 123 make 13 rejections, leaving 117 accepted.
        QCOMPARE(files.rejected, 13);
        QCOMPARE(files.accepted.size(), 117);
        QCOMPARE(files.accepted.first(), QStringLiteral("/picked/0"));
        // Index 3 is dropped, so the fourth accepted path is /picked/4.
        QCOMPARE(files.accepted[3], QStringLiteral("/picked/4"));
        QCOMPARE(files.accepted.last(), QStringLiteral("/picked/129"));
        // Sorting by the numeric suffix, not by string, proves the original order survives the
        // batching.
        QVERIFY(std::is_sorted(files.accepted.begin(), files.accepted.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char('/'), -1).toInt() < b.section(QLatin1Char('/'), -1).toInt();
        }));
    }

    // Real files replace the fake check: a symlink counts by what it points to, so only the file
    // and the link to it pass, while a folder, a link to a folder, a dangling link and a missing
    // path fail.
    void theFileSystemSaysWhatIsAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        test::writeFile(file, "a");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("link-to-file"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("link-to-folder"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
        const QStringList paths{file, dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("link-to-file")),
                                dir.filePath(QStringLiteral("link-to-folder")), dir.filePath(QStringLiteral("dangling")),
                                dir.filePath(QStringLiteral("missing"))};
        QCOMPARE(SendFlowRules::checkRegularFiles(paths), (QList<bool>{true, false, true, false, false, false}));
    }

    void pickerAnswers()
    {
        // An empty picker answer gives an empty list rather than an error.
        QCOMPARE(SendFlowRules::filesFromPicker({}), QStringList());
        // The local URL comes back as a plain path with its space decoded.
        QCOMPARE(SendFlowRules::filesFromPicker({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))}),
                 QStringList{QStringLiteral("/tmp/a b.txt")});
        try {
            // One local entry beside two without a local path makes the whole call throw, so not
            // even the readable file is returned.
            SendFlowRules::filesFromPicker({QUrl::fromLocalFile(QStringLiteral("/tmp/a")),
                                            QUrl(QStringLiteral("content://media/1")),
                                            QUrl(QStringLiteral("https://example.invalid/b"))});
            QFAIL("entries without a path were accepted");
        } catch (const UnreadableSelectionError &error) {
            // The count covers only the entries without a path, and the message repeats that
            // count.
            QCOMPARE(error.count(), 2);
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("2 selected file(s) could not be read. No files were sent so the selection is not "
                                    "incomplete."));
        }
    }

    void webPortalAddress_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("url");
        // The portal lives on port 8080 of the device address, and the token becomes the token
        // query item only when present.
        QTest::newRow("with token") << "192.168.1.20" << std::optional<QString>(QStringLiteral("abc")) << "http://192.168.1.20:8080?token=abc";
        QTest::newRow("without token") << "10.0.0.5" << std::optional<QString>() << "http://10.0.0.5:8080";
        // &, = and + would break or change the query, so they must come out percent-encoded.
        QTest::newRow("a token that needs escaping") << "10.0.0.5" << std::optional<QString>(QStringLiteral("a&b=c+d"))
                                                     << "http://10.0.0.5:8080?token=a%26b%3Dc%2Bd";
    }
    void webPortalAddress()
    {
        QFETCH(QString, ip);
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, url);
        DiscoveredDevice device;
        device.ip = ip;
        device.authToken = token;
        const QUrl built = SendFlowRules::webPortalUrl(device);
        QCOMPARE(built.toString(QUrl::FullyEncoded), url);
        // Decoding the query again must give back the exact token, proving the escaping is
        // lossless.
        if (token)
            QCOMPARE(QUrlQuery(built).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), *token);
    }

    void portalStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("available");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("302") << 302 << true;
        // Any reply from 200 to 499 counts as available, since even a 404 shows the server
        // answered.
        QTest::newRow("404 answers, so it is there") << 404 << true;
        QTest::newRow("499") << 499 << true;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("503") << 503 << false;
        // Codes below 200 and from 500 up count as unavailable.
        QTest::newRow("199") << 199 << false;
    }
    void portalStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, available);
        const WebPortalAvailability result = SendFlowRules::availabilityOfStatus(status);
        QCOMPARE(result.available, available);
        // The reason is empty for an available portal and "HTTP <code>" otherwise.
        QCOMPARE(result.reason, available ? std::nullopt : std::optional<QString>(QStringLiteral("HTTP %1").arg(status)));
    }

    void portalDialogTexts()
    {
        DiscoveredDevice device;
        device.username = QStringLiteral("Desk");
        // The dialog texts come back as a map with title, text, hint, reason and hasFtp keys,
        // ready to pass to a view.
        QVariantMap texts = SendFlowRules::webPortalUnavailableTexts(device, QStringLiteral("HTTP 500"), english());
        QCOMPARE(texts.value(QStringLiteral("title")).toString(), QStringLiteral("Web portal is not reachable"));
        QVERIFY(texts.value(QStringLiteral("text")).toString().startsWith(
            QStringLiteral("The web sharing server on Desk is not responding.")));
        // Three line breaks mean the hint holds four lines.
        QCOMPARE(texts.value(QStringLiteral("hint")).toString().count(QLatin1Char('\n')), 3);
        QCOMPARE(texts.value(QStringLiteral("reason")).toString(), QStringLiteral("Technical reason: HTTP 500"));
        QCOMPARE(texts.value(QStringLiteral("hasFtp")).toBool(), false);
        device.ftpPort = 2121;
        // A reason of only spaces yields an empty reason entry rather than a bare "Technical
        // reason:" prefix.
        texts = SendFlowRules::webPortalUnavailableTexts(device, QStringLiteral("  "), korean());
        QCOMPARE(texts.value(QStringLiteral("reason")).toString(), QString());
        QCOMPARE(texts.value(QStringLiteral("title")).toString(), QStringLiteral("웹 포털에 연결할 수 없습니다"));
        QVERIFY(texts.value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Desk 기기의")));
        // hasFtp follows whether the device has an FTP port, now set.
        QCOMPARE(texts.value(QStringLiteral("hasFtp")).toBool(), true);
    }
};

// Runs every slot of the test class through QTest::qExec and returns its result, which is zero
// only when all tests pass.
int runSendFlowRulesTest(int argc, char **argv)
{
    SendFlowRulesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "send_flow_rules_test.moc"
