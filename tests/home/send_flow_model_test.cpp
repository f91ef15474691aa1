// The send flow over real cores on loopback: a tap through the sheets and the picker to
// files arriving on the other core, the checks that stop a send, the routes a tap can
// take, the web portal, the failure notes and their ways out, the reset and the banner.
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/screens/radar_model.h"
#include "features/home/screens/send_flow_model.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"
#include "support/await_task.h"
#include "support/canned_http.h"
#include "support/files.h"
#include "support/held_discovery.h"
#include "support/loopback_core.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QTest>

using namespace tarnquill;
using namespace std::chrono_literals;
using test::LoopbackCore;

namespace {

// The single note expected when a picked folder is left out, both among files and when only
// folders were picked.
const QString folderNote =
    QStringLiteral("Folders or package files cannot be sent directly. Zip them first or use FTP/Web Portal.");

// One side with the radar and its send flow; the browser and the hotspot settings are
// stand-ins that note what they were asked.
struct FlowSide : LoopbackCore
{
    std::unique_ptr<test::HeldDiscovery> discovery;
    std::unique_ptr<LocalIpNotifier> localIp;
    std::unique_ptr<RadarModel> radar;
    std::unique_ptr<SendFlowModel> flow;
    // Every URL passed to the browser callback, in order; checked by the web portal tests.
    QList<QUrl> opened;
    // The value the browser callback returns; false makes the flow report that the portal could
    // not be launched.
    bool browserWorks = true;
    // Counts calls to the hotspot-settings callback, which always returns false.
    int hotspotRequests = 0;

    // address is the only local IP reported to the flow, portalPort is where web portal checks are
    // sent, and rescanLimit bounds how long a reset waits for discovery to start again.
    explicit FlowSide(QString address = QStringLiteral("192.168.1.4"), int portalPort = 8080,
                      std::chrono::milliseconds rescanLimit = 10s)
        : LoopbackCore(QStringLiteral("Laptop"))
    {
        discovery = std::make_unique<test::HeldDiscovery>(*container);
        LocalIpNotifier::Options ips;
        ips.source = [address] { return QStringList{address}; };
        // With system watching off, the local IP stays fixed at address, so the banner tests see
        // exactly the address passed in.
        ips.watchSystem = false;
        localIp = std::make_unique<LocalIpNotifier>(ips);
        // This radar is built without the two durations that RadarModelTest passes, so it uses the
        // model's defaults.
        radar = std::make_unique<RadarModel>(RadarModel::Dependencies{
            *discovery, container->deviceNameNotifier(), container->p2pNotifier(), container->nearbyNotifier(),
            container->transferModeNotifier(), container->localization()});
        // The Dependencies aggregate is positional; the two lambdas are the browser opener and the
        // hotspot-settings opener, and both capture this, so the side must outlive the flow.
        SendFlowModel::Dependencies deps{*radar,
                                         container->transferNotifier(),
                                         container->transferActionNotifier(),
                                         container->transferModeNotifier(),
                                         container->connectionNotifier(),
                                         container->ftpServerNotifier(),
                                         *discovery,
                                         *localIp,
                                         container->localization(),
                                         [this](const QUrl &url) {
                                             opened.append(url);
                                             return browserWorks;
                                         },
                                         [this] {
                                             ++hotspotRequests;
                                             return false;
                                         }};
        deps.webPortalPort = portalPort;
        // The web portal check is bounded at 500 ms, so a silent portal fails fast in tests.
        deps.portalCheckLimit = 500ms;
        deps.rescanLimit = rescanLimit;
        flow = std::make_unique<SendFlowModel>(deps);
    }

    TransferNotifier &transfer() { return container->transferNotifier(); }
    void show(const DiscoveredDevice &peer) { discovery->show({peer}); }
    // Sets the default tap action on the core, which the send flow reads when a peer is tapped.
    void act(TransferAction action) { container->transferActionNotifier().setAction(action); }
};

// Text of the latest message signal, or an empty string when none was emitted, so rows that expect
// no note can compare against an empty QString.
QString lastMessage(const QSignalSpy &messages)
{
    return messages.isEmpty() ? QString() : messages.last().at(0).toString();
}

// Texts of every message signal in emission order, used where the exact set of notes matters.
QStringList allMessages(const QSignalSpy &messages)
{
    QStringList texts;
    for (const auto &call : messages)
        texts.append(call.at(0).toString());
    return texts;
}

} // namespace

class SendFlowModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Tap → source → picker → the files go; a folder among them is left out with one note;
    // a second tap while the sheets are open is ignored, one while the request waits is
    // turned away.
    void aTapSendsThePickedFiles()
    {
        FlowSide side;
        LoopbackCore desk(QStringLiteral("Desk"));
        TransferNotifier &incoming = desk.container->transferNotifier();
        // The standard action sends every tap through the source sheet and the picker.
        side.act(TransferAction::standard);
        side.show(desk.asDevice());
        QSignalSpy sources(side.flow.get(), &SendFlowModel::sourceRequested);
        QSignalSpy pickers(side.flow.get(), &SendFlowModel::pickerRequested);
        QSignalSpy messages(side.flow.get(), &SendFlowModel::message);

        // The first tap opens the source sheet and marks the flow as running.
        side.flow->tap(0);
        QTRY_COMPARE(sources.size(), 1);
        QVERIFY(side.flow->running());
        side.flow->tap(0);
        // The wait lets a late sourceRequested arrive, so the unchanged count shows that the
        // second tap was really ignored.
        QTest::qWait(50);
        QCOMPARE(sources.size(), 1);

        side.flow->chooseSource(QStringLiteral("files"));
        QTRY_COMPARE(pickers.size(), 1);
        // The picker's first argument is false for the files source; the next test expects true
        // only for media.
        QCOMPARE(pickers.first().at(0).toBool(), false);

        QList<QUrl> chosen;
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            const QString path = side.sandbox.path(QString::fromLatin1(name));
            test::writeFile(path, QByteArray("content of ") + name);
            chosen.append(QUrl::fromLocalFile(path));
        }
        // The folder goes between the files so that leaving it out must not drop or reorder the
        // files around it.
        chosen.insert(1, QUrl::fromLocalFile(side.sandbox.makeFolder(QStringLiteral("album"))));
        side.flow->picked(chosen);
        // running ends when the picked files are handed over, before the receiver accepts them.
        QTRY_VERIFY(!side.flow->running());
        QCOMPARE(allMessages(messages), QStringList{folderNote});
        // The request has reached the desk and waits for acceptance, and the flow remembers the
        // desk as its last target.
        QTRY_COMPARE(incoming.state().status, TransferStateStatus::waitingForAcceptance);
        QCOMPARE(side.flow->lastTarget()->id, desk.id());

        side.flow->tap(0);
        // A tap while the request is pending produces this message and opens no sheet.
        QCOMPARE(lastMessage(messages),
                 QStringLiteral("A transfer is already in progress. Try again after it finishes."));
        QCOMPARE(sources.size(), 1);

        incoming.acceptTransfer(desk.sandbox.makeFolder(QStringLiteral("in")));
        // The sender's state reaches completed only after the receiver accepts; a full transfer
        // over loopback gets a 15-second allowance.
        QTRY_COMPARE_WITH_TIMEOUT(side.transfer().state().status, TransferStateStatus::completed, 15000);
        for (const char *name : {"one.txt", "two.txt", "three.txt"})
            QCOMPARE(test::readAll(desk.sandbox.path(QStringLiteral("in/") + QLatin1String(name))),
                     QByteArray("content of ") + name);
        // Nothing named after the folder arrived on the receiver.
        QVERIFY(!QFileInfo::exists(desk.sandbox.path(QStringLiteral("in/album"))));
    }

    // Each way the source sheet or the picker can end without a send.
    void pickingThatSendsNothing()
    {
        // One way for the sheet or the picker to end; a null answer means the source sheet was
        // dismissed before any picker, and noteMs is the duration carried as the message signal's
        // second argument.
        struct Row
        {
            const char *name;
            QString source;
            std::function<void(SendFlowModel &, FlowSide &)> answer; // none: no picker is asked
            QString note;
            int noteMs;
        };
        const QString unreadable =
            QStringLiteral("선택한 파일 중 읽을 수 없는 항목이 있습니다. 일부만 전송하지 않았습니다.");
        const Row rows[] = {
            {"source sheet dismissed", QString(), nullptr, QString(), 0},
            {"picker cancelled", QStringLiteral("files"), [](SendFlowModel &flow, FlowSide &) { flow.picked({}); },
             QString(), 0},
            {"an entry without a path",
             QStringLiteral("media"),
             [](SendFlowModel &flow, FlowSide &side) {
                 const QString file = side.sandbox.path(QStringLiteral("ok.txt"));
                 test::writeFile(file, "ok");
                 flow.picked({QUrl::fromLocalFile(file), QUrl(QStringLiteral("content://media/external/7"))});
             },
             unreadable, 4000},
            {"the picker could not open", QStringLiteral("files"),
             [](SendFlowModel &flow, FlowSide &) { flow.pickerFailed(QStringLiteral("portal not running")); },
             QStringLiteral("파일 선택기를 열 수 없습니다: portal not running"), 4000},
            {"only a folder", QStringLiteral("files"),
             [](SendFlowModel &flow, FlowSide &side) {
                 flow.picked({QUrl::fromLocalFile(side.sandbox.makeFolder(QStringLiteral("photos")))});
             },
             folderNote, 4000},
        };
        // Each row gets fresh cores, so no state carries from one ending to the next.
        for (const Row &row : rows) {
            FlowSide side;
            LoopbackCore desk(QStringLiteral("Desk"));
            side.act(TransferAction::standard);
            side.show(desk.asDevice());
            QSignalSpy pickers(side.flow.get(), &SendFlowModel::pickerRequested);
            QSignalSpy messages(side.flow.get(), &SendFlowModel::message);
            side.flow->tap(0);
            QTRY_VERIFY2(side.flow->running(), row.name);
            QTest::qWait(20);
            // An empty source is how the tests dismiss the source sheet.
            side.flow->chooseSource(row.source);
            if (row.answer) {
                QTRY_COMPARE(pickers.size(), 1);
                // Only the media source asks for a media picker.
                QCOMPARE(pickers.first().at(0).toBool(), row.source == QLatin1String("media"));
                row.answer(*side.flow, side);
            }
            QTRY_VERIFY2(!side.flow->running(), row.name);
            if (!row.answer)
                QCOMPARE(pickers.size(), 0);
            QCOMPARE(lastMessage(messages), row.note);
            if (!row.note.isEmpty())
                QCOMPARE(messages.last().at(1).toInt(), row.noteMs);
            // The 100 ms wait would let a late send show up in the idle checks that follow.
            QTest::qWait(100);
            QVERIFY2(side.transfer().state().status == TransferStateStatus::idle, row.name);
            QCOMPARE(desk.container->transferNotifier().state().status, TransferStateStatus::idle);
        }
    }

    // FTP mode sends every tap to the FTP explorer, whatever the default action; so does
    // the folder badge; the choice sheet offers FTP only to a peer that has it.
    void routesOfATap()
    {
        FlowSide side;
        LoopbackCore desk(QStringLiteral("Desk"));
        DiscoveredDevice peer = desk.asDevice();
        // An FTP port and user make the peer advertise an FTP server.
        peer.ftpPort = 2125;
        peer.ftpUser = QStringLiteral("android");
        side.show(peer);
        QSignalSpy explorer(&side.transfer(), &TransferNotifier::ftpBrowserRequested);
        QSignalSpy options(side.flow.get(), &SendFlowModel::optionsRequested);
        QSignalSpy sources(side.flow.get(), &SendFlowModel::sourceRequested);

        side.act(TransferAction::standard);
        side.container->transferModeNotifier().setMode(TransferMode::ftp);
        // In FTP mode the tap goes straight to the explorer without a source sheet, although the
        // action is standard.
        side.flow->tap(0);
        QTRY_COMPARE(explorer.size(), 1);
        const QVariantMap where = explorer.first().at(0).toMap();
        // The explorer gets the peer's own address and its advertised port.
        QCOMPARE(where.value(QStringLiteral("host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(where.value(QStringLiteral("port")).toInt(), 2125);
        QCOMPARE(sources.size(), 0);

        side.container->transferModeNotifier().setMode(TransferMode::wifiDirect);
        // openFtp, the folder badge, opens the explorer even after the mode has left FTP.
        side.flow->openFtp(0);
        QTRY_COMPARE(explorer.size(), 2);

        side.act(TransferAction::alwaysAsk);
        side.flow->tap(0);
        // Under alwaysAsk, optionsRequested is emitted during tap itself, so the count is checked
        // without waiting.
        QCOMPARE(options.size(), 1);
        QCOMPARE(options.first().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Desk"));
        QCOMPARE(options.first().at(0).toMap().value(QStringLiteral("hasFtp")).toBool(), true);
        side.flow->chooseOption(QStringLiteral("ftp"));
        QTRY_COMPARE(explorer.size(), 3);
        // The sheet closed with the first choice, so this choice must start nothing.
        side.flow->chooseOption(QStringLiteral("app")); // the sheet is gone: nothing
        QTest::qWait(50);
        QCOMPARE(sources.size(), 0);

        side.flow->tap(0);
        side.flow->chooseOption(QStringLiteral("app"));
        QTRY_COMPARE(sources.size(), 1);
        // Dismissing the source sheet ends the flow without a send.
        side.flow->chooseSource(QString());
        QTRY_VERIFY(!side.flow->running());

        // Without an FTP server the sheet does not offer it, and choosing it anyway does nothing.
        side.show(desk.asDevice());
        side.flow->tap(0);
        QCOMPARE(options.last().at(0).toMap().value(QStringLiteral("hasFtp")).toBool(), false);
        side.flow->chooseOption(QStringLiteral("ftp"));
        QTest::qWait(50);
        QCOMPARE(explorer.size(), 3);
    }

    // Smart send follows the route planner: files for a reachable peer, the choice sheet
    // when no route is known, the web portal when only that is advertised.
    void smartSendFollowsThePlan()
    {
        // The canned server answers every request with status 200.
        test::CannedHttpServer portal(200);
        FlowSide side(QStringLiteral("192.168.1.4"), portal.port());
        // smart is the action a fresh core starts with.
        QCOMPARE(side.container->transferActionNotifier().state(), TransferAction::smart);
        QSignalSpy sources(side.flow.get(), &SendFlowModel::sourceRequested);
        QSignalSpy options(side.flow.get(), &SendFlowModel::optionsRequested);
        DiscoveredDevice peer;
        peer.id = QStringLiteral("peer-1");
        peer.username = QStringLiteral("Desk");
        peer.ip = QStringLiteral("127.0.0.1");
        // freePort yields a port; the peer's usable address and port are enough for the files
        // route.
        peer.port = test::freePort();
        side.show(peer);
        side.flow->tap(0);
        QTRY_COMPARE(sources.size(), 1);
        side.flow->chooseSource(QString());
        QTRY_VERIFY(!side.flow->running());
        QCOMPARE(side.flow->lastTarget()->id, QStringLiteral("peer-1"));

        peer.ip = QStringLiteral("0.0.0.0");
        side.show(peer);
        side.flow->tap(0);
        QCOMPARE(options.size(), 1);

        // A web-only peer without an address: the portal check answers without asking anyone.
        QSignalSpy unreachable(side.flow.get(), &SendFlowModel::webPortalUnavailable);
        // A token advertises the web portal; without a usable address the check fails at once with
        // a missing-host reason and sends no request.
        peer.authToken = QStringLiteral("tok");
        side.show(peer);
        side.flow->tap(0);
        QTRY_COMPARE(unreachable.size(), 1);
        QCOMPARE(unreachable.first().at(0).toMap().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("Technical reason: Missing host address"));
        QCOMPARE(sources.size(), 1);
        QCOMPARE(options.size(), 1);
        // No HTTP request reached the canned portal, and no other sheet opened.
        QCOMPARE(portal.requests().size(), 0);
    }

    void theWebPortalIsCheckedThenOpened()
    {
        // A 404 still counts as a reachable portal, and the browser opens; the 500 in the next
        // test counts as down.
        test::CannedHttpServer up(404);
        FlowSide side(QStringLiteral("192.168.1.4"), up.port());
        side.act(TransferAction::webPortal);
        QSignalSpy messages(side.flow.get(), &SendFlowModel::message);
        QSignalSpy unreachable(side.flow.get(), &SendFlowModel::webPortalUnavailable);
        DiscoveredDevice peer;
        peer.id = QStringLiteral("peer-1");
        peer.username = QStringLiteral("Desk");
        peer.ip = QStringLiteral("127.0.0.1");
        peer.authToken = QStringLiteral("s3cret");
        side.show(peer);

        side.flow->tap(0);
        QTRY_COMPARE(side.opened.size(), 1);
        // The URL takes its host from the peer's address, its port from webPortalPort and the
        // token as a query item.
        QCOMPARE(side.opened.first(), QUrl(QStringLiteral("http://127.0.0.1:%1?token=s3cret").arg(up.port())));
        // Exactly one GET with the token was sent before the browser was asked.
        QCOMPARE(up.requests(), QStringList{QStringLiteral("GET /?token=s3cret HTTP/1.1")});
        QCOMPARE(unreachable.size(), 0);

        side.browserWorks = false;
        // With the browser callback returning false, the flow reports that it could not launch the
        // portal.
        side.flow->tap(0);
        QTRY_COMPARE(lastMessage(messages), QStringLiteral("Could not launch web portal"));
    }

    void anUnreachablePortalExplainsAndOffersWaysOut()
    {
        test::CannedHttpServer down(500);
        FlowSide side(QStringLiteral("192.168.1.4"), down.port());
        QSignalSpy unreachable(side.flow.get(), &SendFlowModel::webPortalUnavailable);
        QSignalSpy explorer(&side.transfer(), &TransferNotifier::ftpBrowserRequested);
        DiscoveredDevice peer;
        peer.id = QStringLiteral("peer-1");
        peer.username = QStringLiteral("Desk");
        peer.ip = QStringLiteral("127.0.0.1");
        peer.ftpPort = 2121;
        // awaitTask blocks until the check finishes, so the signal count that follows is final.
        test::awaitTask(side.flow->openWebPortal(peer));
        QCOMPARE(unreachable.size(), 1);
        const QVariantMap texts = unreachable.first().at(0).toMap();
        QCOMPARE(texts.value(QStringLiteral("reason")).toString(), QStringLiteral("Technical reason: HTTP 500"));
        // hasFtp is true because the peer advertises an FTP port, so the dialog can offer FTP as a
        // way out.
        QCOMPARE(texts.value(QStringLiteral("hasFtp")).toBool(), true);
        QVERIFY(side.opened.isEmpty());

        // retry runs the check again: a second request and a second unavailable signal.
        side.flow->webPortalDialogAction(QStringLiteral("retry"));
        QTRY_COMPARE(unreachable.size(), 2);
        QCOMPARE(down.requests().size(), 2);
        // ftp from the dialog opens the FTP explorer for the same peer.
        side.flow->webPortalDialogAction(QStringLiteral("ftp"));
        QTRY_COMPARE(explorer.size(), 1);
    }

    // A real decline, then failures the peer reports: each note carries the way out its
    // target allows, and a busy receiver gets the dialog instead.
    void failuresAreShownWithAWayOut()
    {
        test::CannedHttpServer portal(200);
        FlowSide side(QStringLiteral("192.168.1.4"), portal.port());
        LoopbackCore desk(QStringLiteral("Desk"));
        TransferNotifier &incoming = desk.container->transferNotifier();
        side.act(TransferAction::standard);
        side.show(desk.asDevice());
        QSignalSpy failures(side.flow.get(), &SendFlowModel::failurePresented);
        QSignalSpy cleared(side.flow.get(), &SendFlowModel::messagesCleared);
        QSignalSpy recovery(side.flow.get(), &SendFlowModel::recoverySheetRequested);
        QSignalSpy messages(side.flow.get(), &SendFlowModel::message);
        QSignalSpy explorer(&side.transfer(), &TransferNotifier::ftpBrowserRequested);

        const QString file = side.sandbox.path(QStringLiteral("note.txt"));
        test::writeFile(file, "note");
        side.flow->tap(0);
        QTRY_VERIFY(side.flow->running());
        side.flow->chooseSource(QStringLiteral("files"));
        QTest::qWait(20);
        side.flow->picked({QUrl::fromLocalFile(file)});
        QTRY_COMPARE(incoming.state().status, TransferStateStatus::waitingForAcceptance);
        incoming.declineTransfer();
        QTRY_COMPARE(failures.size(), 1);
        // A decline yields this failure text and an empty action label, so no way out is offered
        // for this target.
        QCOMPARE(failures.first().at(0).toString(), QStringLiteral("Transfer failed: The receiver declined the transfer."));
        QCOMPARE(failures.first().at(1).toString(), QString());
        // Presenting a failure clears earlier messages at least once.
        QVERIFY(cleared.size() >= 1);

        // A network failure of the same target: the recovery sheet.
        side.transfer().fail(QStringLiteral("No route to host"));
        QTRY_COMPARE(failures.size(), 2);
        QCOMPARE(failures.last().at(1).toString(), QStringLiteral("Troubleshoot"));
        side.flow->runFailureAction();
        QCOMPARE(recovery.size(), 1);
        QCOMPARE(recovery.first().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Desk"));
        // The hotspot callback returns false, so the flow says that no hotspot settings could be
        // opened.
        side.flow->recoveryAction(QStringLiteral("hotspot"));
        QCOMPARE(side.hotspotRequests, 1);
        QVERIFY(lastMessage(messages).contains(QStringLiteral("no hotspot settings")));
        // The first run used up the failure action; a second run opens nothing.
        side.flow->runFailureAction(); // used up
        QCOMPARE(recovery.size(), 1);

        // A target with FTP: the note offers FTP, and it opens the explorer.
        DiscoveredDevice withFtp = desk.asDevice();
        withFtp.ftpPort = 2121;
        side.show(withFtp);
        side.flow->tap(0);
        QTRY_VERIFY(side.flow->running());
        // Dismissing the source sheet still records this peer as the last target, so the next
        // failure's action is chosen for it.
        side.flow->chooseSource(QString());
        QTRY_VERIFY(!side.flow->running());
        side.transfer().fail(QStringLiteral("Connection refused"));
        QTRY_COMPARE(failures.size(), 3);
        QCOMPARE(failures.last().at(1).toString(), QStringLiteral("FTP"));
        side.flow->runFailureAction();
        QTRY_COMPARE(explorer.size(), 1);

        // A target with only a token: the note opens its portal.
        DiscoveredDevice withToken = desk.asDevice();
        withToken.authToken = QStringLiteral("tok");
        side.show(withToken);
        side.flow->tap(0);
        QTRY_VERIFY(side.flow->running());
        side.flow->chooseSource(QString());
        QTRY_VERIFY(!side.flow->running());
        // reset returns the sender's notifier to idle before the next failure is reported.
        side.transfer().reset();
        side.transfer().fail(QStringLiteral("Declined"));
        QTRY_COMPARE(failures.size(), 4);
        QCOMPARE(failures.last().at(1).toString(), QStringLiteral("Open Web Portal"));
        side.flow->runFailureAction();
        QTRY_COMPARE(side.opened.size(), 1);
        // The portal URL carries the target's token as its query value.
        QCOMPARE(QUrlQuery(side.opened.first()).queryItemValue(QStringLiteral("token")), QStringLiteral("tok"));

        // Busy: the dialog, once, and no note.
        const qsizetype notes = failures.size();
        side.transfer().reset();
        // RECEIVER_BUSY opens the busy dialog instead of a failure note.
        side.transfer().fail(QStringLiteral("RECEIVER_BUSY"));
        QTRY_VERIFY(side.flow->busyDialogOpen());
        QCOMPARE(failures.size(), notes);
        side.flow->closeBusyDialog();
        QVERIFY(!side.flow->busyDialogOpen());
    }

    void resetRestartsTheServersAndDiscovery()
    {
        FlowSide side;
        FtpServerNotifier &ftp = side.container->ftpServerNotifier();
        ftp.startServer();
        QVERIFY(ftp.state().isRunning);
        QSignalSpy messages(side.flow.get(), &SendFlowModel::message);
        QSignalSpy cleared(side.flow.get(), &SendFlowModel::messagesCleared);
        side.transfer().fail(QStringLiteral("earlier failure"));
        // Clearing the spy leaves only the reset's own clearing to be counted.
        cleared.clear();

        // The task is kept and awaited later; resetting is already true before it finishes.
        auto first = side.flow->resetAllConnections();
        QVERIFY(side.flow->resetting());
        // A second call while the reset runs finishes at once and starts no second reset.
        test::awaitTask(side.flow->resetAllConnections()); // already running: returns at once
        QVERIFY(side.flow->resetting());
        test::awaitTask(std::move(first));
        QVERIFY(!side.flow->resetting());
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(allMessages(messages), (QStringList{QStringLiteral("Refreshing connection state..."),
                                                     QStringLiteral("Connection state refreshed")}));
        // The first message's second argument is its duration, 1000 ms.
        QCOMPARE(messages.first().at(1).toInt(), 1000);
        // After the reset the FTP server is running again, the transfer is idle and the last
        // target is forgotten.
        QVERIFY(ftp.state().isRunning);
        QCOMPARE(side.transfer().state().status, TransferStateStatus::idle);
        QVERIFY(!side.flow->lastTarget());
    }

    void aResetThatTimesOutSaysSo()
    {
        FlowSide side(QStringLiteral("192.168.1.4"), 8080, 50ms); // discovery takes 500 ms to start again
        QSignalSpy messages(side.flow.get(), &SendFlowModel::message);
        test::awaitTask(side.flow->resetAllConnections());
        // The failure text names the configured limit, and the message's third argument is true
        // for it.
        QCOMPARE(lastMessage(messages), QStringLiteral("Transfer failed: Discovery rescan timed out after 50 ms"));
        QCOMPARE(messages.last().at(2).toBool(), true);
        QVERIFY(!side.flow->resetting());
    }

    void theBannerFollowsTheNetworkAndTheFailures()
    {
        FlowSide restricted(QStringLiteral("100.64.3.7"));
        QVariantMap banner = restricted.flow->guidance();
        QCOMPARE(banner.value(QStringLiteral("compact")).toBool(), false);
        QCOMPARE(banner.value(QStringLiteral("title")).toString(),
                 QStringLiteral("Restricted network detected (100.64.3.7)"));
        // Collapsing turns the banner into a compact chip, and expanding restores the full banner.
        restricted.flow->collapseGuidance();
        banner = restricted.flow->guidance();
        QCOMPARE(banner.value(QStringLiteral("compact")).toBool(), true);
        QCOMPARE(banner.value(QStringLiteral("chip")).toString(), QStringLiteral("Restricted network (100.64.3.7)"));
        restricted.flow->expandGuidance();
        QCOMPARE(restricted.flow->guidance().value(QStringLiteral("compact")).toBool(), false);

        FlowSide ordinary(QStringLiteral("100.65.0.1"));
        QCOMPARE(ordinary.flow->guidance().value(QStringLiteral("chip")).toString(),
                 QStringLiteral("Direct transfer ready"));
        // One failure keeps the banner compact; a second failure gives it the repeated-failures
        // title.
        ordinary.transfer().fail(QStringLiteral("first"));
        QCOMPARE(ordinary.flow->guidance().value(QStringLiteral("compact")).toBool(), true);
        ordinary.transfer().fail(QStringLiteral("second"));
        QCOMPARE(ordinary.flow->guidance().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Repeated transfer failures"));
    }
};

// Runs every private slot of the test object and returns QTest's exit code.
int runSendFlowModelTest(int argc, char **argv)
{
    SendFlowModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "send_flow_model_test.moc"
