// When the pairing dialog opens and closes, between two whole cores on loopback.
#include "features/connection/screens/pairing_prompt.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/loopback_core.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;
using test::LoopbackCore;

namespace {

// A core with the dialog's rules watching it, as the home screen has them.
struct Side : LoopbackCore
{
    PairingPrompt prompt;

    explicit Side(const QString &deviceName)
        : LoopbackCore(deviceName),
          prompt(connection(), container->transferNotifier(), container->localization())
    {}
    void connectTo(Side &other)
    {
        test::awaitTask(connection().connectTo(QStringLiteral("127.0.0.1"), other.port()));
    }
};

} // namespace

class PairingPromptTest : public QObject
{
    Q_OBJECT

private slots:
    // Both sides ask; the one that accepts trusts the peer, the other's dialog goes by itself.
    void thePeerAcceptingFirstClosesTheDialog()
    {
        Side a(QStringLiteral("Alpha")), b(QStringLiteral("<b>Beta</b>"));
        b.connectTo(a);
        QTRY_VERIFY(a.prompt.isOpen() && b.prompt.isOpen());
        QCOMPARE(a.prompt.code(), *a.connection().state().pairingCode);
        QCOMPARE(a.prompt.code(), b.prompt.code());
        QCOMPARE(a.prompt.deviceName(), QStringLiteral("<b>Beta</b>"));
        QCOMPARE(b.prompt.deviceName(), QStringLiteral("Alpha"));

        b.prompt.accept();
        QVERIFY(!b.prompt.isOpen());
        QTRY_VERIFY(!a.prompt.isOpen());
        QTRY_VERIFY(a.connection().state().isPaired && b.connection().state().isPaired);
        QVERIFY(a.container->trustedDevicesNotifier().getDevice(b.id()));
    }

    void decliningEndsTheSession()
    {
        Side a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        b.connectTo(a);
        QTRY_VERIFY(a.prompt.isOpen() && b.prompt.isOpen());
        a.prompt.decline();
        QVERIFY(!a.prompt.isOpen());
        QTRY_VERIFY(!b.prompt.isOpen()); // the session ended under it
        QTRY_COMPARE(b.connection().state().status, ConnectionStatus::disconnected);
        QVERIFY(!a.container->trustedDevicesNotifier().getDevice(b.id()));
        a.prompt.accept(); // nothing is open any more: no effect
        QVERIFY(!a.connection().state().isPaired);
    }

    // A send covers the pairing: the sender is never asked; on the receiver the code comes
    // just before the offer, and the offer's prompt takes over from the dialog.
    void aSendLeavesThePairingToTheOfferPrompt()
    {
        Side sender(QStringLiteral("Alpha")), receiver(QStringLiteral("Beta"));
        QSignalSpy senderOpened(&sender.prompt, &PairingPrompt::openChanged);
        const QString file = sender.sandbox.path(QStringLiteral("a.txt"));
        test::writeFile(file, "a");
        sender.container->transferNotifier().initiateSend(receiver.asDevice(), {file});
        TransferNotifier &incoming = receiver.container->transferNotifier();
        QTRY_COMPARE(incoming.state().status, TransferStateStatus::waitingForAcceptance);
        QVERIFY(sender.connection().state().pairingCode && receiver.connection().state().pairingCode);
        QVERIFY(!receiver.prompt.isOpen());
        QTest::qWait(100);
        QCOMPARE(senderOpened.count(), 0);

        // Accepting the offer trusts the sender; no dialog comes back.
        incoming.acceptTransfer(receiver.sandbox.makeFolder(QStringLiteral("in")));
        QTRY_COMPARE(incoming.state().status, TransferStateStatus::completed);
        QVERIFY(receiver.container->trustedDevicesNotifier().getDevice(sender.id()));
        QVERIFY(!receiver.prompt.isOpen() && !sender.prompt.isOpen());
    }
};

int runPairingPromptTest(int argc, char **argv)
{
    PairingPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pairing_prompt_test.moc"
