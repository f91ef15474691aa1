/*
 * Drives the real application window end to end: each test builds a sandboxed AppContainer, loads
 * and shows an AppShell, then finds QML items by objectName, clicks their centres and reads their
 * text. Peers are either in-process LoopbackCore instances, whose own TransferNotifier receives
 * offers, or addresses on a free loopback port where nobody listens. HeldDiscovery can replace the
 * radar's discovery so that a test decides which peers appear. Screens change asynchronously
 * through the router and the notifiers, so most checks poll with the QTRY macros. Short fixed
 * waits let animations settle before a click lands on a moving item.
 */
#include "app/app_router.h"
#include "app/app_shell.h"
#include "features/home/screens/qr_connection_model.h"
#include "features/home/screens/radar_model.h"
#include "features/home/screens/send_flow_model.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "core/logic/app_version.h"
#include "core/preferences_store.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/connection/screens/pairing_prompt.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"
#include "support/await_task.h"
#include "support/external_tool.h"
#include "support/files.h"
#include "support/held_discovery.h"
#include "support/loopback_core.h"
#include "support/quick_items.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;

namespace {

// Collects every warning Qt reports (QML errors and binding warnings among them) while
// it lives.
class WarningCollector
{
public:
    // The collector registers itself in a single static slot and keeps the handler it replaced, so
    // Qt's usual output still appears; only the most recently constructed collector receives
    // lines.
    WarningCollector()
    {
        _active = this;
        _previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    // Restores the handler that was there before and clears the slot, so messages after the
    // collector dies are no longer captured or touched.
    ~WarningCollector()
    {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    QStringList lines;

private:
    // Debug and info messages are not collected, while warnings, criticals and fatals are; every
    // message is still passed to the previous handler when there is one.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_active && type != QtDebugMsg && type != QtInfoMsg)
            _active->lines.append(message);
        if (_active && _active->_previous)
            _active->_previous(type, context, message);
    }
    // The handler Qt calls is a plain function with no object, so it finds the collector through
    // this static pointer.
    static inline WarningCollector *_active = nullptr;
    QtMessageHandler _previous = nullptr;
};

using test::findItem;

// A missing item gives a "<no name>" placeholder instead of an empty string, so a failing QCOMPARE
// shows which objectName was not found.
QString textOf(QQuickItem *root, const QString &objectName)
{
    auto *item = findItem(root, objectName);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

QString textOf(QQuickWindow *window, const QString &objectName)
{
    return textOf(window->contentItem(), objectName);
}

// Reads the four tab buttons in a fixed order (radar, history, files, settings) through
// objectNames such as "radarTab", to compare against english and korean below.
QStringList tabLabels(QQuickWindow *window)
{
    QStringList labels;
    for (const char *key : {"radar", "history", "files", "settings"})
        labels.append(textOf(window, QString::fromLatin1(key) + QStringLiteral("Tab")));
    return labels;
}

// A hidden item counts as absent, so checks can tell a screen that is built but faded out from one
// that is actually on screen.
QQuickItem *visibleItem(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *item = findItem(window->contentItem(), objectName);
    return item && item->isVisible() ? item : nullptr;
}

// A failed QVERIFY2 here leaves only this helper; the mouse click is sent only when the item is
// visible.
void click(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *item = visibleItem(window, objectName);
    QVERIFY2(item, qPrintable(objectName + QStringLiteral(" is not shown")));
    // mapToScene turns the item's local centre into window coordinates, which is what
    // QTest::mouseClick expects.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A window over a fresh sandboxed core, shown and ready for clicks.
struct OpenWindow
{
    // Members are built in declaration order: the sandbox, then the container from it, then the
    // shell over the container. They are destroyed in reverse order, so the shell goes before the
    // container it uses.
    test::Sandbox sandbox;
    std::unique_ptr<AppContainer> container = sandbox.container();
    std::unique_ptr<test::HeldDiscovery> held;
    AppShell shell{*container};
    QQuickWindow *window = nullptr;

    // False when the window did not load or show. With `heldPeers` the radar shows the
    // peers a test puts there (showPeers) instead of what discovery hears.
    bool open(bool heldPeers = false)
    {
        // The device id is initialized before the window loads, so screens that show it have a
        // value from the first frame.
        container->deviceIdNotifier().initialize();
        // With held peers, the radar model is rebuilt over HeldDiscovery before load(), so QML
        // binds to it and not to the default model.
        if (heldPeers) {
            held = std::make_unique<test::HeldDiscovery>(*container);
            shell.useRadarModel(std::make_unique<RadarModel>(RadarModel::Dependencies{
                *held, container->deviceNameNotifier(), container->p2pNotifier(), container->nearbyNotifier(),
                container->transferModeNotifier(), container->localization()}));
        }
        if (!shell.load())
            return false;
        shell.show();
        window = shell.window();
        // Waits until the window is actually exposed; clicks sent before that would not reach any
        // item.
        return QTest::qWaitForWindowExposed(window);
    }
    // Needs open(true); held is only created when heldPeers is set.
    void showPeers(QList<DiscoveredDevice> peers) { held->show(std::move(peers)); }

    // Stands in for the user in the native file picker: it is open, and these are chosen.
    void pickFiles(const QStringList &paths)
    {
        // The picker is a child of the radar screen, and the send flow opens it; waiting for its
        // visible property ensures the flow has reached the picking step.
        QQuickItem *radar = findItem(window->contentItem(), QStringLiteral("radarScreen"));
        QVERIFY(radar);
        QObject *picker = radar->findChild<QObject *>(QStringLiteral("filePicker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("visible").toBool());
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // The native dialog is closed without a choice, and the URLs are handed straight to the
        // send flow, as if the user had picked them.
        QMetaObject::invokeMethod(picker, "close");
        shell.sendFlow().picked(urls);
    }
};

// A peer at a loopback port where nobody listens any more.
DiscoveredDevice unreachablePeer(const QString &name)
{
    DiscoveredDevice nobody;
    nobody.id = QStringLiteral("00000000-0000-4000-8000-000000000000");
    nobody.username = name;
    nobody.ip = QStringLiteral("127.0.0.1");
    // freePort() gives a loopback port that nothing is listening on, so any connection attempt to
    // this peer fails.
    nobody.port = test::freePort();
    return nobody;
}

// Expected tab labels in the order tabLabels() reads them; the Korean list must keep the same
// order.
const QStringList english{"Radar", "History", "My Files", "Settings"};
const QStringList korean{"레이더", "기록", "내 파일", "설정"};

} // namespace

class AppWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // The collector is created before the shell, so warnings raised while loading QML are caught;
    // qWait(50) lets deferred bindings run and report too.
    void theWindowOpensWithoutQmlWarnings()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->deviceIdNotifier().initialize();

        WarningCollector warnings;
        AppShell shell(*container);
        QVERIFY(shell.load());
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));
        QTest::qWait(50);

        QCOMPARE(warnings.lines, QStringList());
        QCOMPARE(shell.window()->size(), QSize(1200, 800));
        QCOMPARE(shell.window()->title(), QStringLiteral("Tarnquill ") + AppVersion::format(AppVersion::builtIn()));
        // The window must be centred on the screen's available area, within 2 pixels of Manhattan
        // distance to allow for rounding.
        const QRect area = shell.window()->screen()->availableGeometry();
        const QPoint offCentre = shell.window()->geometry().center() - area.center();
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(shell.window()->color(), QColor(0xFF101A22));
        QCOMPARE(tabLabels(shell.window()), english);
    }

    // The window is never shown here; labels are read straight from the loaded items, so
    // relabelling must happen through bindings, not through a reload.
    void switchingToKoreanRelabelsEverythingAtOnce()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        QCOMPARE(tabLabels(shell.window()), english);

        // choose() switches the language live; all four tabs and the settings page title must
        // change at once.
        container->localization().choose(QStringLiteral("korean"));
        QCOMPARE(tabLabels(shell.window()), korean);
        auto *settingsPage = findItem(shell.window()->contentItem(), QStringLiteral("settingsPage"));
        QVERIFY(settingsPage);
        QCOMPARE(textOf(settingsPage, QStringLiteral("pageTitle")), QStringLiteral("설정"));

        container->localization().choose(QStringLiteral("english"));
        QCOMPARE(tabLabels(shell.window()), english);
    }

    // The system locale is English, but the stored choice must win from the very first load.
    void aStoredKoreanChoiceShowsFromTheFirstFrame()
    {
        test::Sandbox sandbox;
        sandbox.locale->languages = {QStringLiteral("en-US")};
        // The preference is written to the profile before the container exists, so the container
        // reads it at startup.
        PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::appLanguage), QStringLiteral("korean"));
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        QCOMPARE(tabLabels(shell.window()), korean);
    }

    // A real send followed on screen: the status button while the other side decides, the
    // progress screen it opens, the success screen once the file is in, then home.
    void aSendShowsTheButtonThenProgressThenSuccess()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->deviceIdNotifier().initialize();
        test::LoopbackCore peer(QStringLiteral("Desk"));
        // Creating the peer's TransferNotifier is what makes it listen for offers; without this
        // call the send would not be answered.
        peer.container->transferNotifier(); // answers offers
        AppShell shell(*container);
        QVERIFY(shell.load());
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));
        QQuickWindow *window = shell.window();
        QVERIFY(!visibleItem(window, QStringLiteral("transferStatusButton")));

        const QString source = sandbox.path(QStringLiteral("report.pdf"));
        // 300 × 1024 = 307200 bytes, which the success screen must show as "300.0 KB", a
        // 1024-based figure.
        test::writeFile(source, QByteArray(300 * 1024, 'r'));
        container->transferNotifier().initiateSend(peer.asDevice(), {source});
        QTRY_VERIFY(visibleItem(window, QStringLiteral("transferStatusButton")));
        QCOMPARE(textOf(window, QStringLiteral("statusButtonLabel")),
                 QStringLiteral("Request sent. Waiting for acceptance..."));
        QCOMPARE(textOf(window, QStringLiteral("statusButtonIcon")), QStringLiteral("↑"));
        // A standing note says so too, until the answer comes.
        QTRY_VERIFY(visibleItem(window, QStringLiteral("messageText")));
        QCOMPARE(textOf(window, QStringLiteral("messageText")), QStringLiteral("Request sent. Waiting for acceptance..."));

        // The status button opens the progress screen as an overlay; the router location confirms
        // the route it pushed.
        click(window, QStringLiteral("transferStatusButton"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("transferProgressScreen")));
        QCOMPARE(shell.router().location(), QStringLiteral("/transfer/progress"));
        QCOMPARE(textOf(window, QStringLiteral("ringText")), QStringLiteral("..."));
        QCOMPARE(textOf(window, QStringLiteral("statusWord")), QStringLiteral("Waiting for acceptance"));

        TransferNotifier &receiving = peer.container->transferNotifier();
        // Accepting only works once the receiving side has the offer, so the test waits for its
        // waitingForAcceptance state first.
        QTRY_COMPARE(receiving.state().status, TransferStateStatus::waitingForAcceptance);
        receiving.acceptTransfer(peer.sandbox.makeFolder(QStringLiteral("in")));

        // The progress screen gives way to the success screen by itself.
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, QStringLiteral("transferSuccessScreen")), 20000);
        QVERIFY(!visibleItem(window, QStringLiteral("transferProgressScreen")));
        QCOMPARE(shell.router().overlayEntries().size(), std::size_t(1));
        QCOMPARE(textOf(window, QStringLiteral("successTitle")), QStringLiteral("Transfer Complete!"));
        QCOMPARE(textOf(window, QStringLiteral("figure_size")), QStringLiteral("300.0 KB"));
        QCOMPARE(textOf(window, QStringLiteral("completedFileName")), QStringLiteral("report.pdf"));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("messageText"))); // the note went with the answer
        QVERIFY(!visibleItem(window, QStringLiteral("transferStatusButton")));

        click(window, QStringLiteral("backToHomeButton"));
        // Back to Home goes through the router to /radar, hides the overlay layer and leaves the
        // sending notifier idle again.
        QTRY_COMPARE(shell.router().location(), QStringLiteral("/radar"));
        QVERIFY(!visibleItem(window, QStringLiteral("overlayLayer")));
        QCOMPARE(container->transferNotifier().state().status, TransferStateStatus::idle);
    }

    // A send that cannot reach anyone: the open progress screen closes and the home screen
    // says why, with no way out to offer for a peer that has neither FTP nor a portal.
    void aFailureClosesTheProgressScreenAndIsReported()
    {
        OpenWindow w;
        QVERIFY(w.open());
        AppContainer *container = w.container.get();
        QQuickWindow *window = w.window;

        const QString source = w.sandbox.path(QStringLiteral("a.txt"));
        test::writeFile(source, "a");
        // The progress screen is opened before the send starts, so the test shows that a failure
        // closes an already open screen.
        QVERIFY(w.shell.router().push(QStringLiteral("/transfer/progress")));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("transferProgressScreen")));
        container->transferNotifier().initiateSend(unreachablePeer(QStringLiteral("Gone")), {source});
        // Up to 30 s for the attempt on the dead loopback port to end in failed.
        QTRY_COMPARE_WITH_TIMEOUT(container->transferNotifier().state().status, TransferStateStatus::failed, 30000);
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("transferProgressScreen")));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("messageText")));
        const QString shown = textOf(window, QStringLiteral("messageText"));
        // The note is the fixed prefix followed by the notifier's own error message, word for
        // word.
        QCOMPARE(shown, QStringLiteral("Transfer failed: ") + *container->transferNotifier().state().errorMessage);
        // The peer has no ftpPort, so no action button is offered.
        QVERIFY(!visibleItem(window, QStringLiteral("messageAction")));
        QCOMPARE(w.shell.router().location(), QStringLiteral("/radar"));
    }

    // Tap a peer on the radar: the source sheet, the picker, and the file arrives on the
    // other core. The peer's name is shown as typed, markup and all.
    void aTappedPeerGetsThePickedFiles()
    {
        OpenWindow w;
        QVERIFY(w.open(true));
        QQuickWindow *window = w.window;
        // The name carries markup so the test can check that it is shown as literal text.
        test::LoopbackCore desk(QStringLiteral("<b>Desk</b>"));
        TransferNotifier &incoming = desk.container->transferNotifier();
        w.showPeers({desk.asDevice()});
        QTRY_VERIFY(visibleItem(window, QStringLiteral("radarPeer0")));
        QCOMPARE(textOf(window, QStringLiteral("peerName0")), QStringLiteral("<b>Desk</b>"));
        // PlainText keeps the tags visible as characters instead of rendering them.
        QCOMPARE(findItem(window->contentItem(), QStringLiteral("peerName0"))->property("textFormat").toInt(),
                 int(Qt::PlainText));
        // The peer item animates into place; clicking before it stops could miss it.
        QTest::qWait(1000); // the peer has risen into place

        // With the default action, a tap on a reachable peer opens the source sheet, offering both
        // files and media.
        click(window, QStringLiteral("radarPeer0")); // smart: a reachable peer gets files
        QTRY_VERIFY(visibleItem(window, QStringLiteral("sourceFiles")));
        QVERIFY(visibleItem(window, QStringLiteral("sourceMedia")));
        QTest::qWait(400); // the sheet has risen
        click(window, QStringLiteral("sourceFiles"));
        const QString file = w.sandbox.path(QStringLiteral("minutes.txt"));
        test::writeFile(file, "the minutes");
        w.pickFiles({file});
        QTRY_COMPARE(incoming.state().status, TransferStateStatus::waitingForAcceptance);
        // Once the offer is out, the send flow is finished, even though the receiver has not
        // answered yet.
        QVERIFY(!w.shell.sendFlow().running());
        incoming.acceptTransfer(desk.sandbox.makeFolder(QStringLiteral("in")));
        QTRY_COMPARE_WITH_TIMEOUT(w.container->transferNotifier().state().status, TransferStateStatus::completed, 20000);
        // The file lands under the receiver's chosen folder with its own name and content.
        QCOMPARE(test::readAll(desk.sandbox.path(QStringLiteral("in/minutes.txt"))), QByteArray("the minutes"));
    }

    // "Always ask": the choice sheet, without FTP for a peer that has none; its app-to-app
    // entry leads to the source sheet.
    void theChoiceSheetOffersTheRoutes()
    {
        OpenWindow w;
        QVERIFY(w.open(true));
        QQuickWindow *window = w.window;
        // alwaysAsk makes a tap open the route choice sheet instead of going straight to the
        // files.
        w.container->transferActionNotifier().setAction(TransferAction::alwaysAsk);
        w.showPeers({unreachablePeer(QStringLiteral("Desk"))});
        QTRY_VERIFY(visibleItem(window, QStringLiteral("radarPeer0")));
        QTest::qWait(1000);
        click(window, QStringLiteral("radarPeer0"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("optionApp")));
        QVERIFY(visibleItem(window, QStringLiteral("optionSmart")));
        QVERIFY(visibleItem(window, QStringLiteral("optionWeb")));
        // An FTP option appears only for a peer with an FTP port, and unreachablePeer sets none.
        QVERIFY(!visibleItem(window, QStringLiteral("optionFtp")));
        QTest::qWait(400);
        click(window, QStringLiteral("optionApp"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("sourceMedia")));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("optionApp")));
        // The flow stays running while the source sheet is open.
        QVERIFY(w.shell.sendFlow().running());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape dismisses the sheet with no files chosen, which ends the flow.
        QCoreApplication::sendEvent(window, &escape); // dismissing the sheet picks nothing
        QTRY_VERIFY(!w.shell.sendFlow().running());
    }

    // Failures on screen: a failed send to a peer with an FTP server offers "FTP", which
    // opens the explorer's route; a network failure offers "Troubleshoot", whose sheet
    // resets the connection; a busy receiver gets its dialog; repeated failures raise the
    // network warning, which closes to a chip.
    void failuresOfferTheirWayOut()
    {
        OpenWindow w;
        QVERIFY(w.open(true));
        QQuickWindow *window = w.window;
        TransferNotifier &transfer = w.container->transferNotifier();
        // standard makes a tap go straight to the source sheet, as the clicks below expect.
        w.container->transferActionNotifier().setAction(TransferAction::standard);
        DiscoveredDevice peer = unreachablePeer(QStringLiteral("Desk"));
        // With an FTP port set, the failed send to this peer offers "FTP" as its way out.
        peer.ftpPort = 2121;
        w.showPeers({peer});
        QTRY_VERIFY(visibleItem(window, QStringLiteral("radarPeer0")));
        QTest::qWait(1000);
        click(window, QStringLiteral("radarPeer0"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("sourceFiles")));
        QTest::qWait(400);
        click(window, QStringLiteral("sourceFiles"));
        const QString file = w.sandbox.path(QStringLiteral("a.txt"));
        test::writeFile(file, "a");
        w.pickFiles({file});
        QTRY_COMPARE_WITH_TIMEOUT(transfer.state().status, TransferStateStatus::failed, 30000);
        QTRY_VERIFY(visibleItem(window, QStringLiteral("messageAction")));
        QCOMPARE(textOf(window, QStringLiteral("messageAction")), QStringLiteral("FTP"));
        QVERIFY(textOf(window, QStringLiteral("messageText")).startsWith(QStringLiteral("Transfer failed: ")));
        click(window, QStringLiteral("messageAction"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("ftpBrowserScreen")));
        // The explorer's target is built from the peer's ip and its ftpPort.
        QCOMPARE(textOf(window, QStringLiteral("ftpTarget")), QStringLiteral("127.0.0.1:2121"));
        click(window, QStringLiteral("backButton"));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("ftpBrowserScreen")));

        // A network failure with no peer in mind: the recovery sheet, and its reset.
        w.shell.sendFlow().resetConnections();
        QTRY_VERIFY(!w.shell.sendFlow().resetting());
        // A failure raised directly on the notifier has no peer, so the way out offered is
        // Troubleshoot, not FTP.
        transfer.fail(QStringLiteral("No route to host"));
        QTRY_COMPARE(textOf(window, QStringLiteral("messageAction")), QStringLiteral("Troubleshoot"));
        click(window, QStringLiteral("messageAction"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("recoveryReset")));
        QVERIFY(textOf(window, QStringLiteral("recoverySteps")).startsWith(QStringLiteral("Switch to a hotspot\n1. ")));
        // The recovery sheet has no FTP entry, since there is no peer with an FTP port.
        QVERIFY(!visibleItem(window, QStringLiteral("recoveryFtp")));
        QTest::qWait(400);
        click(window, QStringLiteral("recoveryReset"));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("recoveryReset")));
        // The reset runs in the background; the note confirms when it is done, within 15 s.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(window, QStringLiteral("messageText")),
                                  QStringLiteral("Connection state refreshed"), 15000);

        // Two failures in a row: the full warning, which closes to a chip.
        transfer.fail(QStringLiteral("first"));
        transfer.fail(QStringLiteral("second"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("guidanceWarning")));
        click(window, QStringLiteral("guidanceClose"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("guidanceChip")));
        QVERIFY(!visibleItem(window, QStringLiteral("guidanceWarning")));

        // The notifier is reset first, so the busy failure is handled on its own.
        transfer.reset();
        // The RECEIVER_BUSY message opens the busy dialog instead of a note, and the note from
        // before is cleared.
        transfer.fail(QStringLiteral("RECEIVER_BUSY"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("busyClose")));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("messageText"))); // the earlier note went
        QTest::qWait(300);
        click(window, QStringLiteral("busyClose"));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("busyClose")));
        // Closing the dialog must also clear the send flow's busyDialogOpen flag, not only hide
        // the item.
        QVERIFY(!w.shell.sendFlow().busyDialogOpen());
    }

    // An offer from a new device, answered in the window: the prompt (not the pairing
    // dialog) asks, Accept receives into the Downloads folder, the progress screen follows
    // and gives way to the success screen.
    void anOfferIsAnsweredFromThePrompt()
    {
        OpenWindow w;
        QVERIFY(w.open());
        test::Sandbox &sandbox = w.sandbox;
        AppContainer *container = w.container.get();
        AppShell &shell = w.shell;
        QQuickWindow *window = w.window;
        ConnectionNotifier &connection = container->connectionNotifier();
        // A session port of zero means the window's core is not listening yet, so the peer could
        // not reach it.
        QTRY_VERIFY(connection.sessionPort() != 0);

        test::LoopbackCore peer(QStringLiteral("Laptop"));
        QStringList files;
        for (const char *name : {"a.txt", "b.txt"}) {
            files.append(peer.sandbox.path(QLatin1String(name)));
            // Each file is 5000 bytes filled with the first letter of its name, so sizes can be
            // checked after the transfer.
            test::writeFile(files.last(), QByteArray(5000, name[0]));
        }
        // The peer sends to the window's own core, described as a device named "Window".
        peer.container->transferNotifier().initiateSend(test::deviceOf(*container, QStringLiteral("Window")), files);

        QTRY_VERIFY(visibleItem(window, QStringLiteral("receiptBadge")));
        // The badge counts the offered files: 2.
        QCOMPARE(textOf(window, QStringLiteral("receiptBadge")), QStringLiteral("INCOMING FILES (2)"));
        QCOMPARE(textOf(window, QStringLiteral("receiptDevice")), QStringLiteral("Laptop"));
        // With no folder chosen, the prompt offers the sandbox's Downloads path.
        QCOMPARE(textOf(window, QStringLiteral("receiptFolder")), *sandbox.folders->downloadsPath);
        // The pairing dialog may flash during its closing fade, so this check polls until it is
        // hidden.
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("pairingTitle"))); // gone (after its closing fade)
        QVERIFY(!shell.pairing().isOpen());

        // Escape puts it away; the download button brings it back.
        QVERIFY(!visibleItem(window, QStringLiteral("downloadButton")));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &escape);
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("receiptBadge")));
        // Putting the prompt away does not decline the offer; the download button stays visible so
        // it can be reopened.
        QTRY_VERIFY(visibleItem(window, QStringLiteral("downloadButton")));
        click(window, QStringLiteral("downloadButton"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("receiptAccept")));
        QVERIFY(!visibleItem(window, QStringLiteral("downloadButton")));
        // Waits for the prompt to finish appearing before clicking Accept.
        QTest::qWait(300);

        click(window, QStringLiteral("receiptAccept"));
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, QStringLiteral("transferSuccessScreen")), 20000);
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("receiptBadge")));
        QCOMPARE(shell.router().location(), QStringLiteral("/transfer/success"));
        // Both files arrive whole in Downloads, 5000 bytes each.
        for (const char *name : {"a.txt", "b.txt"})
            QCOMPARE(test::readAll(*sandbox.folders->downloadsPath + QLatin1Char('/') + QLatin1String(name)).size(),
                     5000);
        // Accepting trusted the sender.
        QVERIFY(connection.state().isPaired);
    }

    // A new device connects: the dialog shows its name as typed (markup and all) and the
    // code; "Accept & Trust" trusts it. When the peer is the one to accept, the dialog goes
    // by itself.
    void thePairingDialogAsksAndCloses()
    {
        OpenWindow w;
        QVERIFY(w.open());
        AppContainer *container = w.container.get();
        QQuickWindow *window = w.window;
        ConnectionNotifier &connection = container->connectionNotifier();
        QTRY_VERIFY(connection.sessionPort() != 0);

        // The same flow runs twice: first the window accepts, then the peer confirms first and the
        // dialog must close by itself.
        for (const bool peerAcceptsFirst : {false, true}) {
            // The name holds markup and an img tag; since the message is shown as plain text,
            // neither is rendered.
            test::LoopbackCore peer(QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/a.png\">"));
            test::awaitTask(peer.connection().connectTo(QStringLiteral("127.0.0.1"), connection.sessionPort()));
            QTRY_VERIFY(visibleItem(window, QStringLiteral("pairingTitle")));
            // Both sides must show the same pairing code.
            QCOMPARE(textOf(window, QStringLiteral("pairingCode")), *connection.state().pairingCode);
            QCOMPARE(textOf(window, QStringLiteral("pairingCode")), *peer.connection().state().pairingCode);
            QVERIFY(textOf(window, QStringLiteral("pairingMessage"))
                        .startsWith(QStringLiteral("Do you want to connect with <b>x</b><img src=")));
            auto *message = findItem(window->contentItem(), QStringLiteral("pairingMessage"));
            QCOMPARE(message->property("textFormat").toInt(), int(Qt::PlainText));
            if (peerAcceptsFirst)
                test::awaitTask(peer.connection().confirmPairing());
            else
                click(window, QStringLiteral("acceptTrustButton"));
            QTRY_VERIFY(!visibleItem(window, QStringLiteral("pairingTitle")));
            QTRY_VERIFY(connection.state().isPaired && peer.connection().state().isPaired);
            // Closing the peer's socket brings the window back to disconnected, so the next round
            // starts clean.
            peer.connection().closeActiveSocket();
            QTRY_COMPARE(connection.state().status, ConnectionStatus::disconnected);
        }
    }

    // The QR dialog starts the FTP server for its code, and the code on screen scans back
    // to the payload (FTP access included) with a real reader.
    void theQrCodeOnScreenScans()
    {
        // The test relies on the external zbarimg reader and is skipped when it is not installed.
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed (apt-get install zbar-tools)");
        OpenWindow w;
        QVERIFY(w.open());
        AppContainer *container = w.container.get();
        AppShell &shell = w.shell;
        QQuickWindow *window = w.window;
        QVERIFY(!container->ftpServerNotifier().state().isRunning);

        click(window, QStringLiteral("qrButton"));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("qrCode")));
        // Opening the QR dialog starts the FTP server, because the code carries its access
        // details.
        QTRY_VERIFY(container->ftpServerNotifier().state().isRunning);
        // The radar pauses refreshing while the dialog is open, and Escape resumes it at 748.
        QVERIFY(shell.radar().refreshPaused());
        QTest::qWait(500); // the dialog has faded in
        const QString payload = shell.qrConnection().payload();
        // The payload must carry the running server's password under the key checked here.
        QVERIFY2(payload.contains(QStringLiteral("\"fw\":\"") + container->ftpServerNotifier().state().password),
                 qPrintable(payload));

        QQuickItem *code = visibleItem(window, QStringLiteral("qrCode"));
        const QRectF area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
        // The grab takes a 20-pixel margin around the code, giving the reader the quiet border it
        // needs.
        QImage shot = window->grabWindow().copy(area.toAlignedRect().adjusted(-20, -20, 20, 20));
        shot.invertPixels(); // dark modules on a light ground, as readers expect
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("screen-code.png"));
        // The image is enlarged 3× so that each module covers several pixels for the reader.
        QVERIFY(shot.scaled(shot.size() * 3).save(png));
        const test::ToolResult read =
            test::runTool(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), png});
        QVERIFY2(read.exitCode == 0, read.err.constData());
        QCOMPARE(QString::fromUtf8(read.out).trimmed(), payload);

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &escape);
        QTRY_VERIFY(!shell.radar().refreshPaused());
        // Escape also closes the QR model, not only the visual dialog.
        QVERIFY(!shell.qrConnection().isOpen());
    }

    // The FTP explorer's route opens a plain screen that says it is not there yet.
    void theFtpRouteSaysTheExplorerIsNotThereYet()
    {
        OpenWindow w;
        QVERIFY(w.open());
        AppShell &shell = w.shell;
        QQuickWindow *window = w.window;
        // The host carries markup and must appear literally in the target as host:port.
        QVERIFY(shell.router().push(QStringLiteral("/ftp-browser?host=<b>10.0.0.9</b>&port=2200")));
        QTRY_VERIFY(visibleItem(window, QStringLiteral("ftpBrowserScreen")));
        QVERIFY(textOf(window, QStringLiteral("notAvailable")).contains(QStringLiteral("not available")));
        QCOMPARE(textOf(window, QStringLiteral("ftpTarget")), QStringLiteral("<b>10.0.0.9</b>:2200"));
        click(window, QStringLiteral("backButton"));
        QTRY_VERIFY(!visibleItem(window, QStringLiteral("ftpBrowserScreen")));

        // The tabs: another tab and back keeps where it was; its own tab again goes home.
        click(window, QStringLiteral("settingsTab"));
        // Clicking a tab goes through the router, which is polled until the switch is done.
        QTRY_COMPARE(shell.router().currentTab(), 3);
        QVERIFY(shell.router().push(QStringLiteral("/settings/trusted")));
        click(window, QStringLiteral("historyTab"));
        QTRY_COMPARE(shell.router().location(), QStringLiteral("/history"));
        click(window, QStringLiteral("settingsTab"));
        // Returning to settings from another tab restores its inner screen.
        QTRY_COMPARE(shell.router().location(), QStringLiteral("/settings/trusted"));
        click(window, QStringLiteral("settingsTab"));
        // Clicking the tab that is already current goes back to its root.
        QTRY_COMPARE(shell.router().location(), QStringLiteral("/settings"));
    }

    void closingRunsTheShutdownThenDestroysTheWindow()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));

        // windowDestroyed fires only after shutdown, once the window has really been destroyed.
        QSignalSpy destroyed(&shell, &AppShell::windowDestroyed);
        // ignoreMessage also expects these debug lines; the test fails if either one is never
        // logged.
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Window close requested. Stopping services...");
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Services stopped. Destroying window.");
        // close() returns false because the close is refused; shutdown then runs on its own, and
        // the window is destroyed afterwards.
        QVERIFY(!shell.window()->close());
        QTRY_COMPARE(destroyed.count(), 1);
        // After destruction, the shell reports no window.
        QVERIFY(shell.window() == nullptr);
    }
};

// Runs the window tests with the given command-line arguments and returns QTest's result, which is
// nonzero when any test fails.
int runAppWindowTest(int argc, char **argv)
{
    AppWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_window_test.moc"
