// The incoming-transfer prompt: its texts, and its answers to real offers from a second
// core on loopback (folder choice, remembering it, conflicts, decline).
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "features/transfer/screens/receipt_prompt.h"
#include "l10n/active_localization.h"
#include "l10n/app_localizations.h"
#include "support/files.h"
#include "support/loopback_core.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;
using test::LoopbackCore;
using test::readAll;
using test::writeFile;
using json = nlohmann::ordered_json;

namespace {

const AppLocalizations &english()
{
    return AppLocalizations::forLanguageCode(QStringLiteral("en"));
}
// The Korean table checks both translated strings and the ones that come back in English, such as
// the plural badge.
const AppLocalizations &korean()
{
    return AppLocalizations::forLanguageCode(QStringLiteral("ko"));
}

// The receiving core with the prompt watching it, as the home screen has it.
struct Receiver : LoopbackCore
{
    // Made by open(), after a test has set the stored folder, so the prompt reads that state when
    // it is built.
    std::unique_ptr<ReceiptPrompt> prompt;

    Receiver() : LoopbackCore(QStringLiteral("Desk")) {}
    ReceiptPrompt &open()
    {
        // The prompt gets the container's own notifiers and the same folders fake the platform
        // uses, so what the test changes there is what the prompt sees.
        prompt = std::make_unique<ReceiptPrompt>(ReceiptPrompt::Dependencies{
            container->transferNotifier(), connection(), container->downloadPathNotifier(),
            container->useDefaultPathNotifier(), *sandbox.folders, container->localization()});
        return *prompt;
    }
    TransferNotifier &transfer() { return container->transferNotifier(); }
};

} // namespace

class ReceiptPromptTest : public QObject
{
    Q_OBJECT

private slots:
    void offerTexts()
    {
        QCOMPARE(ReceiptPrompt::badgeText(1, english()), QStringLiteral("INCOMING FILE"));
        // A count of 0 gets the singular badge, the same as 1.
        QCOMPARE(ReceiptPrompt::badgeText(0, korean()), QString::fromUtf8("수신 중인 파일"));
        QCOMPARE(ReceiptPrompt::badgeText(3, korean()), QStringLiteral("INCOMING FILES (3)"));
        QCOMPARE(ReceiptPrompt::subtitleText(1, 10, QStringLiteral("App-to-App"), english()),
                 QStringLiteral("is sending you a file via local network via App-to-App"));
        QCOMPARE(ReceiptPrompt::subtitleText(1, 10, QStringLiteral("FTP"), korean()),
                 QString::fromUtf8("님이 로컬 네트워크를 통해 파일을 보내고 있습니다 via FTP"));
        // 6000 bytes show as 5.9 KB, which is 6000 / 1024 ≈ 5.86 rounded to one decimal.
        QCOMPARE(ReceiptPrompt::subtitleText(3, 6000, QStringLiteral("App-to-App"), korean()),
                 QStringLiteral("wants to send you 3 files (5.9 KB) via App-to-App"));
        QCOMPARE(ReceiptPrompt::conflictText({QStringLiteral("a.txt")}, english()),
                 QStringLiteral("a.txt already exists in this folder."));
        QCOMPARE(ReceiptPrompt::conflictText({QStringLiteral("a"), QStringLiteral("b")}, korean()),
                 QString::fromUtf8("2개 파일이 이 폴더에 이미 있습니다."));
        // Without overwrite, each conflicting name maps to plain "skip". With overwrite, it maps
        // to an object whose action is "overwrite".
        QVERIFY(ReceiptPrompt::conflictActions({QStringLiteral("a"), QStringLiteral("b")}, false) ==
                (json{{"a", "skip"}, {"b", "skip"}}));
        QVERIFY(ReceiptPrompt::conflictActions({QStringLiteral("a")}, true) == (json{{"a", {{"action", "overwrite"}}}}));
    }

    // Three files offered, two already in the folder: the prompt says so; "skip existing"
    // leaves those two alone and the third arrives.
    void conflictsAreSkippedOnRequest()
    {
        // The sender's name contains markup, to check that the prompt passes it on unchanged.
        LoopbackCore sender(QStringLiteral("<i>Laptop</i>"));
        Receiver receiver;
        ReceiptPrompt &prompt = receiver.open();
        QSignalSpy progress(&prompt, &ReceiptPrompt::progressRequested);
        const QString folder = receiver.sandbox.makeFolder(QStringLiteral("in"));
        writeFile(folder + QStringLiteral("/one.txt"), "old one");
        writeFile(folder + QStringLiteral("/two.txt"), "old two");
        QStringList files;
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            files.append(sender.sandbox.path(QStringLiteral("out/") + QLatin1String(name)));
            // Each file holds 2000 copies of the second letter of its name, so three.txt is all
            // 'h' and the three files total 6000 bytes.
            writeFile(files.last(), QByteArray(2000, name[1]));
        }
        // The offer travels over the real loopback session; the QTRY macros below turn the event
        // loop until it arrives.
        sender.container->transferNotifier().initiateSend(receiver.asDevice(), files);

        QTRY_VERIFY(prompt.isOpen());
        QCOMPARE(prompt.badge(), QStringLiteral("INCOMING FILES (3)"));
        QCOMPARE(prompt.deviceName(), QStringLiteral("<i>Laptop</i>"));
        QCOMPARE(prompt.subtitle(), QStringLiteral("wants to send you 3 files (5.9 KB) via App-to-App"));
        QCOMPARE(prompt.files().size(), 3);
        // 2000 bytes show as 2.0 KB, which is 2000 / 1024 ≈ 1.95 rounded to one decimal.
        QCOMPARE(prompt.files().at(2).toMap().value(QStringLiteral("size")).toString(), QStringLiteral("2.0 KB"));
        // No folder stored yet: the platform's Downloads folder.
        QCOMPARE(prompt.folder(), *receiver.sandbox.folders->downloadsPath);
        QVERIFY(!prompt.rememberFolder());

        // The picker answers with a file URL, which the prompt turns back into a plain path.
        prompt.folderChosen(QUrl::fromLocalFile(folder).toString());
        QCOMPARE(prompt.folder(), folder);
        prompt.accept();
        prompt.accept(); // a second tap while the first runs does nothing
        // Two of the three names exist, so accepting opens the conflict question instead of
        // starting. The prompt stays open and stops accepting while it waits.
        QTRY_VERIFY(prompt.isConflictOpen());
        QCOMPARE(prompt.conflictMessage(), QStringLiteral("2 files already exist in this folder."));
        QVERIFY(prompt.isOpen() && !prompt.isAccepting());

        // Choosing skip starts the transfer and makes one progress request. The final count check
        // shows the second accept did not start another.
        prompt.resolveConflicts(QStringLiteral("skip"));
        QTRY_COMPARE(progress.count(), 1);
        QVERIFY(!prompt.isOpen());
        QTRY_COMPARE(receiver.transfer().state().status, TransferStateStatus::completed);
        QCOMPARE(readAll(folder + QStringLiteral("/one.txt")), QByteArray("old one"));
        QCOMPARE(readAll(folder + QStringLiteral("/two.txt")), QByteArray("old two"));
        QCOMPARE(readAll(folder + QStringLiteral("/three.txt")), QByteArray(2000, 'h'));
        QCOMPARE(progress.count(), 1);
    }

    // A remembered folder comes back ticked, and accepting keeps it; with no folder at all,
    // Accept asks for one and a cancelled picker changes nothing.
    void theFolderIsRememberedOrAskedFor()
    {
        LoopbackCore sender(QStringLiteral("Laptop"));
        Receiver receiver;
        const QString kept = receiver.sandbox.makeFolder(QStringLiteral("kept"));
        // Storing a path and toggling the default-path flag before open() stands for a user who
        // ticked "remember" earlier.
        receiver.container->downloadPathNotifier().setPath(kept);
        receiver.container->useDefaultPathNotifier().toggle();
        ReceiptPrompt &prompt = receiver.open();
        const QString file = sender.sandbox.path(QStringLiteral("a.txt"));
        writeFile(file, "a");
        sender.container->transferNotifier().initiateSend(receiver.asDevice(), {file});
        QTRY_VERIFY(prompt.isOpen());
        QCOMPARE(prompt.badge(), QStringLiteral("INCOMING FILE"));
        QCOMPARE(prompt.folder(), kept);
        QVERIFY(prompt.rememberFolder());
        prompt.accept();
        QTRY_VERIFY(!prompt.isOpen());
        QTRY_COMPARE(readAll(kept + QStringLiteral("/a.txt")), QByteArray("a"));
        QCOMPARE(receiver.container->downloadPathNotifier().path(), kept);
        // Accepting with the box ticked leaves both the stored folder and the flag as they were.
        QVERIFY(receiver.container->useDefaultPathNotifier().value());
        QTRY_COMPARE(sender.container->transferNotifier().state().status, TransferStateStatus::completed);
        // Both sides are reset so the same sender can make a second offer below.
        receiver.transfer().reset();
        sender.container->transferNotifier().reset();

        // Nothing stored, no standard folder: Accept asks for a folder.
        Receiver bare;
        // With both standard folders gone and nothing stored, the prompt has no folder to show.
        bare.sandbox.folders->downloadsPath.reset();
        bare.sandbox.folders->documentsPath.reset();
        ReceiptPrompt &asking = bare.open();
        QSignalSpy picker(&asking, &ReceiptPrompt::folderPickerRequested);
        sender.container->transferNotifier().initiateSend(bare.asDevice(), {file});
        QTRY_VERIFY(asking.isOpen());
        QVERIFY(asking.folder().isEmpty());
        asking.accept();
        // Accept with an empty folder only asks for one, through a single picker request, and the
        // offer keeps waiting.
        QCOMPARE(picker.count(), 1);
        asking.folderChosen(QString()); // cancelled
        // Cancelling leaves the prompt open, not accepting and without a folder, while the offer
        // still waits for an answer.
        QVERIFY(asking.isOpen() && !asking.isAccepting() && asking.folder().isEmpty());
        QCOMPARE(bare.transfer().state().status, TransferStateStatus::waitingForAcceptance);

        // Declining closes it and tells the sender.
        asking.decline();
        QVERIFY(!asking.isOpen());
        // The sender leaves waitingForAcceptance only once the decline reaches it over the
        // connection, hence QTRY.
        QTRY_VERIFY(sender.container->transferNotifier().state().status != TransferStateStatus::waitingForAcceptance);
    }

    // Put away without an answer, the prompt stays away while the offer waits, comes back
    // from the download button over an undarkened screen, and is forgotten with the offer.
    void aPutAwayPromptComesBackOnRequest()
    {
        LoopbackCore sender(QStringLiteral("Laptop"));
        Receiver receiver;
        ReceiptPrompt &prompt = receiver.open();
        const QString file = sender.sandbox.path(QStringLiteral("a.txt"));
        writeFile(file, "a");
        sender.container->transferNotifier().initiateSend(receiver.asDevice(), {file});
        QTRY_VERIFY(prompt.isOpen());
        // Opened by the offer itself, the prompt uses the normal barrier; only a reopen uses the
        // transparent one.
        QVERIFY(!prompt.isHidden() && !prompt.transparentBarrier());

        prompt.hide();
        QVERIFY(!prompt.isOpen() && prompt.isHidden());
        // The short wait lets pending events run, to show that nothing reopens the hidden prompt
        // on its own.
        QTest::qWait(50);
        QVERIFY(!prompt.isOpen());

        prompt.reopen();
        QVERIFY(prompt.isOpen() && !prompt.isHidden() && prompt.transparentBarrier());
        QCOMPARE(prompt.files().size(), 1);

        prompt.hide();
        // A decline made through the notifier rather than the prompt must still clear the hidden
        // state once the offer ends.
        receiver.transfer().declineTransfer(); // answered elsewhere
        QTRY_VERIFY(!prompt.isHidden());
        QVERIFY(!prompt.isOpen());
        prompt.reopen(); // nothing waits: nothing opens
        QVERIFY(!prompt.isOpen());
    }
};

// Runs every slot of this test object with the given arguments and returns QTest's exit code.
int runReceiptPromptTest(int argc, char **argv)
{
    ReceiptPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "receipt_prompt_test.moc"
