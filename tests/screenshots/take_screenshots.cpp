// Renders the window's screens and dialogs in fixed states, in English and Korean, to PNG
// files for people to look at (`make screenshots`, under a virtual display). Real flows
// between two cores on loopback where they are quick; a transfer held at fixed states for
// the progress screens.
#include "app/app_router.h"
#include "app/app_shell.h"
#include "core/app_container.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/screens/radar_model.h"
#include "features/home/screens/send_flow_model.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/history/providers/history_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "features/transfer/screens/receipt_prompt.h"
#include "features/transfer/screens/transfer_screen_model.h"
#include "l10n/active_localization.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/held_discovery.h"
#include "support/loopback_core.h"
#include "support/quick_items.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

using namespace tarnquill;

namespace {

// A transfer holder whose state the pictures set directly.
class HeldTransfer : public TransferNotifier
{
public:
    using TransferNotifier::TransferNotifier;
    // Exposes setState so each picture can push any TransferState without a real transfer running.
    void show(TransferState state) { setState(std::move(state)); }
};

// Builds a DiscoveredDevice from the given fields. Only when ftp is true is ftpPort set, to 2121;
// otherwise it keeps its default.
DiscoveredDevice peer(const QString &id, const QString &name, const QString &ip, const QString &platform,
                      bool ftp = false)
{
    DiscoveredDevice d;
    d.id = id;
    d.username = name;
    d.ip = ip;
    d.platform = platform;
    if (ftp)
        d.ftpPort = 2121;
    return d;
}

// A picture taken before its state came is still written; the tool says which wait failed.
void expect(bool happened, const char *what)
{
    // Only reports a failed wait. The run continues, so the next picture may still show the
    // earlier state.
    if (!happened)
        std::fprintf(stderr, "gave up waiting for %s\n", what);
}

using test::findItem;

// Finds the item by objectName under the window's content item and clicks its centre. The centre
// is mapped to scene coordinates because QTest::mouseClick takes window positions. A missing item
// is reported and the click is skipped.
void click(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *item = findItem(window->contentItem(), objectName);
    if (!item) {
        std::fprintf(stderr, "no %s to click\n", qPrintable(objectName));
        return;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Saves each grab as folder/name_language.png. taken counts only successful saves, and main sums
// it to decide the exit status.
struct Shooter
{
    QString folder;
    QString language;
    int taken = 0;

    void take(QQuickWindow *window, const QString &name)
    {
        QTest::qWait(600); // popups fade in
        // For example, folder "screenshots", name "radar_empty" and language "ko" give
        // screenshots/radar_empty_ko.png.
        const QString path = QStringLiteral("%1/%2_%3.png").arg(folder, name, language);
        if (window->grabWindow().save(path)) {
            ++taken;
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
    }
};

// Builds a 48 MiB file with a long Korean name at the given fraction, with 38.5 MiB/s and 83 s
// elapsed. The progress texts therefore show long names and large figures.
TransferProgress progressAt(double fraction)
{
    TransferProgress progress = TransferProgress::make(QString::fromUtf8("휴가 사진 2026 - 바닷가에서 찍은 아주 긴 이름의 파일.jpg"),
                                                       48 * 1024 * 1024, 0, 0, 2, 4);
    progress.fraction = fraction;
    progress.bytesPerSecond = 38.5 * 1024 * 1024;
    progress.elapsedMs = 83000;
    return progress;
}

// The screens that follow a transfer, at fixed states.
void transferScreens(const QString &language, Shooter &shooter)
{
    // Each set of screens builds its own sandbox and container, so its preferences and folders
    // start apart from the other sets.
    test::Sandbox sandbox;
    auto container = sandbox.container();
    container->deviceIdNotifier().initialize();
    // Language "ko" chooses "korean"; any other value chooses "english".
    container->localization().choose(language == QLatin1String("ko") ? QStringLiteral("korean")
                                                                       : QStringLiteral("english"));
    // The held transfer is built from the container's own notifiers. The transfer screen model is
    // given this one, so only show() drives the transfer screens, not the container's
    // transferNotifier.
    HeldTransfer held(TransferNotifier::Dependencies{container->connectionNotifier(), container->deviceIdNotifier(),
                                                     container->trustedDevicesNotifier(),
                                                     container->historyNotifier(),
                                                     container->downloadPathNotifier(), sandbox.wakeLock});
    AppShell shell(*container);
    shell.useTransferModel(std::make_unique<TransferScreenModel>(held, container->connectionNotifier(),
                                                                 container->localization()));
    // If the window fails to load, this set returns with no pictures and main goes on to the next
    // set.
    if (!shell.load())
        return;
    shell.show();
    expect(QTest::qWaitForWindowExposed(shell.window()), "the window");
    TransferState state;
    state.status = TransferStateStatus::inProgress;
    state.isSender = true;
    state.activeRoute = SmartTransferRoute::lanTcp;
    state.progress = progressAt(0.42);
    // The in-progress state is pushed before the progress route is opened, so the first picture
    // shows the status button on the current screen.
    held.show(state);
    shooter.take(shell.window(), QStringLiteral("status_button_42"));
    shell.router().push(QStringLiteral("/transfer/progress"));
    shooter.take(shell.window(), QStringLiteral("progress_42"));

    // The same state, now completed at fraction 1.0, gives the success picture.
    state.status = TransferStateStatus::completed;
    state.progress = progressAt(1.0);
    held.show(state);
    shooter.take(shell.window(), QStringLiteral("success"));

    // The app returns to the radar and pushes the progress route again while the state is in
    // progress. The 200 ms wait lets that page appear before the state turns failed.
    shell.router().go(QStringLiteral("/radar"));
    state.status = TransferStateStatus::inProgress;
    held.show(state);
    shell.router().push(QStringLiteral("/transfer/progress"));
    QTest::qWait(200);
    state.status = TransferStateStatus::failed;
    state.errorMessage = QStringLiteral("receiver_busy");
    held.show(state);
    shooter.take(shell.window(), QStringLiteral("failure_message"));

    // The FTP browser route takes its host and port from the query string.
    shell.router().push(QStringLiteral("/ftp-browser?host=192.168.0.23&port=2121"));
    shooter.take(shell.window(), QStringLiteral("ftp_placeholder"));
}

// The radar empty, with four peers, and as a list.
void radarScreens(const QString &language, Shooter &shooter)
{
    test::Sandbox sandbox;
    // The device name is set on the sandbox before the container is built, so the long Korean name
    // is in place from the start.
    sandbox.deviceInfo->name = QString::fromUtf8("작업실 데스크톱");
    auto container = sandbox.container();
    container->deviceIdNotifier().initialize();
    container->localization().choose(language == QLatin1String("ko") ? QStringLiteral("korean")
                                                                       : QStringLiteral("english"));
    test::HeldDiscovery held(*container);
    AppShell shell(*container);
    shell.useRadarModel(std::make_unique<RadarModel>(RadarModel::Dependencies{
        held, container->deviceNameNotifier(), container->p2pNotifier(), container->nearbyNotifier(),
        container->transferModeNotifier(), container->localization()}));
    if (!shell.load())
        return;
    shell.show();
    expect(QTest::qWaitForWindowExposed(shell.window()), "the window");
    // An empty list gives the radar with no peers.
    held.show({});
    shooter.take(shell.window(), QStringLiteral("radar_empty"));
    held.show({peer(QStringLiteral("a1b2c3d4"), QStringLiteral("Pixel 8"), QStringLiteral("192.168.0.21"),
                    QStringLiteral("android")),
               peer(QStringLiteral("b2c3d4e5"), QStringLiteral("Jin's iPhone"), QStringLiteral("0.0.0.0"),
                    QStringLiteral("ios")),
               peer(QStringLiteral("c3d4e5f6"), QString::fromUtf8("사무실 노트북 — 아주 긴 이름의 기기"),
                    QStringLiteral("192.168.0.35"), QStringLiteral("windows"), true),
               peer(QStringLiteral("d4e5f6a7"), QStringLiteral("<b>build-box</b>"), QStringLiteral("192.168.0.40"),
                    QStringLiteral("linux"))});
    QTest::qWait(1500); // the peers fade in one after another
    shooter.take(shell.window(), QStringLiteral("radar_four_peers"));
    // The first toggle shows the list. The second returns to the radar before the QR dialog is
    // opened.
    click(shell.window(), QStringLiteral("viewToggle"));
    shooter.take(shell.window(), QStringLiteral("radar_list"));
    click(shell.window(), QStringLiteral("viewToggle"));
    click(shell.window(), QStringLiteral("qrButton"));
    shooter.take(shell.window(), QStringLiteral("qr_dialog"));
}

// Sends Escape straight to the window, then waits 400 ms for the popup to close.
void pressEscape(QQuickWindow *window)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    QTest::qWait(400);
}

// The send flow on a network that may block direct transfers: the banner, the sheets, the
// failure notes and their ways out, the busy and web-portal dialogs.
void sendFlowScreens(const QString &language, Shooter &shooter)
{
    test::Sandbox sandbox;
    auto container = sandbox.container();
    container->deviceIdNotifier().initialize();
    container->localization().choose(language == QLatin1String("ko") ? QStringLiteral("korean")
                                                                       : QStringLiteral("english"));
    // alwaysAsk is set so that clicking a peer leads to the choice sheet that is awaited below.
    container->transferActionNotifier().setAction(TransferAction::alwaysAsk);
    test::HeldDiscovery held(*container);
    LocalIpNotifier::Options carrierNat;
    carrierNat.source = [] { return QStringList{QStringLiteral("100.64.3.7")}; };
    carrierNat.watchSystem = false;
    LocalIpNotifier localIp(carrierNat);
    AppShell shell(*container);
    // The radar is created first because SendFlowModel is given a reference to it. Moving the
    // unique_ptr into the shell keeps the object at the same address, so that reference stays
    // valid.
    auto radar = std::make_unique<RadarModel>(RadarModel::Dependencies{
        held, container->deviceNameNotifier(), container->p2pNotifier(), container->nearbyNotifier(),
        container->transferModeNotifier(), container->localization()});
    shell.useSendFlow(std::make_unique<SendFlowModel>(SendFlowModel::Dependencies{
        *radar, container->transferNotifier(), container->transferActionNotifier(),
        container->transferModeNotifier(), container->connectionNotifier(), container->ftpServerNotifier(), held,
        localIp, container->localization(), [](const QUrl &) { return false; }, [] { return false; }}));
    shell.useRadarModel(std::move(radar));
    if (!shell.load())
        return;
    shell.show();
    expect(QTest::qWaitForWindowExposed(shell.window()), "the window");
    QQuickWindow *window = shell.window();
    SendFlowModel &flow = shell.sendFlow();
    TransferNotifier &transfer = container->transferNotifier();
    held.show({peer(QStringLiteral("a1b2c3d4"), QStringLiteral("Pixel 8"), QStringLiteral("192.168.0.21"),
                    QStringLiteral("android")),
               peer(QStringLiteral("c3d4e5f6"), QString::fromUtf8("사무실 노트북"), QStringLiteral("192.168.0.35"),
                    QStringLiteral("windows"), true)});
    QTest::qWait(1200);
    shooter.take(window, QStringLiteral("network_restricted"));
    // The banner is closed before any peer is clicked.
    click(window, QStringLiteral("guidanceClose"));

    click(window, QStringLiteral("radarPeer1"));
    // The wait tests that findItem found optionFtp before reading isVisible, because the sheet may
    // not exist yet.
    expect(QTest::qWaitFor([&] { return findItem(window->contentItem(), QStringLiteral("optionFtp")) &&
                                        findItem(window->contentItem(), QStringLiteral("optionFtp"))->isVisible(); },
                           3000),
           "the choice sheet");
    shooter.take(window, QStringLiteral("options_sheet"));
    click(window, QStringLiteral("optionApp"));
    expect(QTest::qWaitFor([&] { return flow.running(); }, 3000), "the source sheet");
    shooter.take(window, QStringLiteral("source_sheet"));
    pressEscape(window);

    // The failure is pushed straight into the container's transfer notifier while the send flow is
    // running.
    transfer.fail(QStringLiteral("Could not reach the other device."));
    shooter.take(window, QStringLiteral("failure_snackbar_ftp"));

    click(window, QStringLiteral("radarPeer0"));
    expect(QTest::qWaitFor([&] { return findItem(window->contentItem(), QStringLiteral("optionApp"))->isVisible(); },
                           3000),
           "the choice sheet again");
    QTest::qWait(400);
    click(window, QStringLiteral("optionApp"));
    QTest::qWait(400);
    pressEscape(window);
    // reset clears the earlier failure before a new one is pushed, so each failure follows a
    // cleared state.
    transfer.reset();
    transfer.fail(QStringLiteral("No route to host"));
    shooter.take(window, QStringLiteral("failure_snackbar_troubleshoot"));
    // The snackbar's action opens the recovery sheet shown in the next picture.
    click(window, QStringLiteral("messageAction"));
    shooter.take(window, QStringLiteral("recovery_sheet"));
    pressEscape(window);

    transfer.reset();
    transfer.fail(QStringLiteral("receiver_busy"));
    shooter.take(window, QStringLiteral("busy_dialog"));
    click(window, QStringLiteral("busyClose"));
    QTest::qWait(300);

    DiscoveredDevice offline = peer(QStringLiteral("e5f6a7b8"), QStringLiteral("Galaxy Tab"), QStringLiteral("0.0.0.0"),
                                    QStringLiteral("android"), true);
    offline.authToken = QStringLiteral("token");
    test::awaitTask(flow.openWebPortal(offline));
    shooter.take(window, QStringLiteral("web_portal_dialog"));
}

// The dialogs a second device brings about: pairing, an offer of three files, conflicts.
void peerDialogs(const QString &language, Shooter &shooter)
{
    test::Sandbox sandbox;
    auto container = sandbox.container();
    container->deviceIdNotifier().initialize();
    container->localization().choose(language == QLatin1String("ko") ? QStringLiteral("korean")
                                                                       : QStringLiteral("english"));
    AppShell shell(*container);
    if (!shell.load())
        return;
    shell.show();
    expect(QTest::qWaitForWindowExposed(shell.window()), "the window");
    ConnectionNotifier &connection = container->connectionNotifier();
    // A peer can connect only once the session listener has a port. The listener's port reads 0
    // until then.
    expect(QTest::qWaitFor([&] { return connection.sessionPort() != 0; }, 5000), "the session listener");

    {
        // This peer lives only inside the block. The code waits for its pairing code to clear,
        // which ensures it has left before the offering peer connects.
        test::LoopbackCore peer(QString::fromUtf8("김민준의 MacBook Pro"));
        test::awaitTask(peer.connection().connectTo(QStringLiteral("127.0.0.1"), connection.sessionPort()));
        expect(QTest::qWaitFor([&] { return connection.state().pairingCode.has_value(); }, 5000), "a pairing code");
        shooter.take(shell.window(), QStringLiteral("pairing_dialog"));
        peer.connection().closeActiveSocket();
        expect(QTest::qWaitFor([&] { return !connection.state().pairingCode; }, 5000), "the peer to leave");
    }

    test::LoopbackCore peer(QStringLiteral("Studio PC"));
    QStringList files;
    // Three source files are written in the peer's sandbox, filled with 'x' at the listed sizes.
    for (const auto &[name, size] : std::initializer_list<std::pair<const char *, qint64>>{
             {"Quarterly report (final).pdf", 2400000}, {"사진_001.jpg", 5300000}, {"notes.txt", 1800}}) {
        files.append(peer.sandbox.path(QString::fromUtf8(name)));
        test::writeFile(files.last(), QByteArray(size, 'x'));
    }
    // notes.txt and 사진_001.jpg already exist in the receiver's downloads, so accepting the offer
    // leads to the conflict dialog.
    test::writeFile(*sandbox.folders->downloadsPath + QStringLiteral("/notes.txt"), QByteArray(10, 'x'));
    test::writeFile(*sandbox.folders->downloadsPath + QString::fromUtf8("/사진_001.jpg"), QByteArray(10, 'x'));
    peer.container->transferNotifier().initiateSend(test::deviceOf(*container, QStringLiteral("Window")), files);
    expect(QTest::qWaitFor([&] { return shell.receipt().isOpen(); }, 10000), "the offer");
    shooter.take(shell.window(), QStringLiteral("prompt_three_files"));
    shell.receipt().accept();
    expect(QTest::qWaitFor([&] { return shell.receipt().isConflictOpen(); }, 10000), "the conflict dialog");
    shooter.take(shell.window(), QStringLiteral("conflict_dialog"));
    // The conflicts are cancelled and the offer declined before the function returns.
    shell.receipt().resolveConflicts(QStringLiteral("cancel"));
    shell.receipt().decline();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, or "screenshots" when none is given. mkpath creates
    // it along with any missing parents.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    // Debug and info messages are dropped; warnings and worse still reach stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    int taken = 0;
    // Each language runs all four sets in the same order with its own Shooter, and the counts are
    // added afterwards.
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("ko")}) {
        Shooter shooter{folder, language};
        radarScreens(language, shooter);
        transferScreens(language, shooter);
        sendFlowScreens(language, shooter);
        peerDialogs(language, shooter);
        taken += shooter.taken;
    }
    std::printf("%d pictures in %s\n", taken, qPrintable(folder));
    // The exit status is 1 only when no picture was written at all. Failed waits and single failed
    // saves do not change it.
    return taken > 0 ? 0 : 1;
}
