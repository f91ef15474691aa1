// The home screen's reactions to the transfer's state changes.
#include "features/home/logic/transfer_reactions.h"
#include "l10n/app_localizations.h"

#include <QTest>

using namespace tarnquill;
using Status = TransferStateStatus;

namespace {
// One transition given to TransferReaction::to. It holds the status and sender flag before and
// after the change.
struct Step
{
    std::optional<Status> before; // none: the first state seen
    // senderBefore is read only when before holds a status. A first-seen step ignores it.
    bool senderBefore = true;
    Status after;
    bool senderAfter = true;
};
} // namespace

// Registering Step as a metatype lets QTest::addColumn<Step> and QFETCH carry the whole struct
// through the data table.
Q_DECLARE_METATYPE(Step)

class TransferReactionsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a transition and the expected reaction: whether notes clear, the sticky note
    // (empty means none), whether progress opens, and whether a failure is shown. For example,
    // waiting→inProgress only clears notes, while connecting→inProgress also opens progress.
    void reactions_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("failure");
        // The expected texts are English because reactions() asks for the "en" localizations.
        const QString connecting = QStringLiteral("Connecting to device...");
        const QString waiting = QStringLiteral("Request sent. Waiting for acceptance...");
        QTest::newRow("sender connects") << Step{Status::idle, true, Status::connecting, true} << true << connecting
                                         << false << false;
        QTest::newRow("sender's request goes out") << Step{Status::connecting, true, Status::waitingForAcceptance, true}
                                                   << true << waiting << false << false;
        QTest::newRow("accepted: only the notes go") << Step{Status::waitingForAcceptance, true, Status::inProgress, true}
                                                     << true << QString() << false << false;
        QTest::newRow("from connecting straight to sending opens progress")
            << Step{Status::connecting, true, Status::inProgress, true} << true << QString() << true << false;
        QTest::newRow("first state seen is sending") << Step{std::nullopt, true, Status::inProgress, true} << true
                                                     << QString() << true << false;
        // A repeated status yields a reaction with every part false.
        QTest::newRow("progress reports change nothing") << Step{Status::inProgress, true, Status::inProgress, true}
                                                         << false << QString() << false << false;
        // A receiver (isSender false on both sides) gets no reaction at all for the same change
        // that clears a sender's notes.
        QTest::newRow("receiving opens nothing") << Step{Status::waitingForAcceptance, false, Status::inProgress, false}
                                                 << false << QString() << false << false;
        // Failure from waiting clears notes without presenting a failure. Failure from inProgress
        // presents one without clearing. Failure from connecting does both.
        QTest::newRow("declined") << Step{Status::waitingForAcceptance, true, Status::failed, true} << true << QString()
                                  << false << false;
        QTest::newRow("failure while sending") << Step{Status::inProgress, true, Status::failed, true} << false
                                               << QString() << false << true;
        QTest::newRow("connection failed") << Step{Status::connecting, true, Status::failed, true} << true << QString()
                                           << false << true;
    }
    void reactions()
    {
        QFETCH(Step, step);
        QFETCH(bool, clear);
        QFETCH(QString, note);
        QFETCH(bool, progress);
        QFETCH(bool, failure);
        // before stays std::nullopt unless the row gives a status, so the first-seen row reaches
        // TransferReaction::to with no previous state.
        std::optional<TransferState> before;
        if (step.before) {
            before = TransferState{};
            before->status = *step.before;
            before->isSender = step.senderBefore;
        }
        TransferState after;
        after.status = step.after;
        after.isSender = step.senderAfter;
        const TransferReaction reaction =
            TransferReaction::to(before, after, AppLocalizations::forLanguageCode(QStringLiteral("en")));
        QCOMPARE(reaction.clearNotes, clear);
        // value_or turns an absent note into an empty QString, which rows without a note expect.
        QCOMPARE(reaction.stickyNote.value_or(QString()), note);
        QCOMPARE(reaction.openProgress, progress);
        QCOMPARE(reaction.presentFailure, failure);
    }
};

// Called by the shared main in tst_home.cpp rather than by a QTEST_MAIN of its own. It returns
// qExec's result, which is 0 when every test passes.
int runTransferReactionsTest(int argc, char **argv)
{
    TransferReactionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_reactions_test.moc"
