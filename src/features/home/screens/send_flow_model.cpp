/*
 * Runs what happens after a radar peer is tapped, choosing from transfer mode and the configured
 * action among file picking, FTP, the web portal or a choice sheet. The flows are coroutines that
 * ask the screens through signals and then suspend on a SignalWaiter until the matching
 * Q_INVOKABLE answer emits _sourceAnswered or _pickerAnswered, or the model is destroyed. After
 * every await a QPointer check stops the flow if the model is gone, and FlagGuard clears running
 * and resetting on every exit. Transfer-state changes drive the failure note and the hotspot
 * banner; the peer stored with a failure lets runFailureAction and the recovery sheet later act on
 * that same peer.
 */
#include "features/home/screens/send_flow_model.h"

#include "core/await_within.h"
#include "core/log.h"
#include "core/signal_waiter.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/logic/web_portal_probe.h"
#include "features/home/screens/radar_model.h"
#include "features/settings/providers/transfer_action_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace tarnquill {

namespace {

// Tag for this model's log lines.
const QString component = QStringLiteral("SendFlow");
// How long ordinary notes stay, in milliseconds.
constexpr int usualNote = 4000;

using Action = FailurePresentation::Action;
using std::chrono::milliseconds;

// Clears a flag of the model when the flow that set it ends, however it ends.
class FlagGuard
{
public:
    FlagGuard(SendFlowModel *model, std::function<void()> clear) : _model(model), _clear(std::move(clear)) {}
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;
    // The destructor runs on every exit of the coroutine that owns the guard, including early
    // co_returns and exceptions; the QPointer check skips the clear once the model is destroyed,
    // because the captured clear uses the model.
    ~FlagGuard()
    {
        if (_model)
            _clear();
    }

private:
    QPointer<SendFlowModel> _model;
    std::function<void()> _clear;
};

QVariantMap sheetDevice(const DiscoveredDevice &device)
{
    // hasWebPortal follows whether the peer carries an auth token.
    return {{QStringLiteral("name"), device.username},
            {QStringLiteral("hasFtp"), device.ftpPort.has_value()},
            {QStringLiteral("hasWebPortal"), device.authToken.has_value()}};
}

} // namespace

// Status and failure count start from the transfer's current state, so a failure already present
// at construction is not presented; only a later change counts.
SendFlowModel::SendFlowModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), _deps(std::move(dependencies)), _status(_deps.transfer.state().status),
      _failureCount(_deps.transfer.state().failureCount)
{
    connect(&_deps.transfer, &StateHolder::changed, this, &SendFlowModel::_onTransferChanged);
    connect(&_deps.localIp, &StateHolder::changed, this, &SendFlowModel::_refreshGuidance);
    connect(&_deps.texts, &ActiveLocalization::languageChanged, this, &SendFlowModel::_refreshGuidance);
    _refreshGuidance();
}

SendFlowModel::~SendFlowModel() = default;

// --- answers from the screens ---------------------------------------------------------

void SendFlowModel::tap(int index)
{
    // An out-of-range index does nothing; the peer is copied out of the radar, so later rebuilds
    // do not change the device this flow uses.
    if (const auto device = _peer(index))
        handleDeviceTap(*device);
}

void SendFlowModel::openFtp(int index)
{
    if (const auto device = _peer(index))
        _ftp(*device);
}

void SendFlowModel::chooseOption(const QString &option)
{
    // Without a pending sheet the answer is ignored; clearing the stored device before acting also
    // makes a second answer to the same sheet a no-op.
    if (!_optionsDevice)
        return;
    const DiscoveredDevice device = *_optionsDevice;
    _optionsDevice.reset();
    // An unknown option, or "ftp" for a peer without an FTP port, drops the answer.
    if (option == QLatin1String("smart"))
        smartTransfer(device);
    else if (option == QLatin1String("app"))
        pickAndSendFiles(device);
    else if (option == QLatin1String("ftp") && device.ftpPort)
        _ftp(device);
    else if (option == QLatin1String("web"))
        openWebPortal(device);
}

void SendFlowModel::chooseSource(const QString &source)
{
    // Stored before the signal so the waiting flow reads the answer as soon as it resumes.
    _source = source;
    emit _sourceAnswered();
}

QUrl SendFlowModel::pickerFolder(bool media) const
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Home is used for files, and for media too when the pictures location is missing or not a
    // directory.
    const QString folder = media && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

void SendFlowModel::picked(const QList<QUrl> &files)
{
    // Files and error are set as a pair, so a success clears an earlier error and a failure clears
    // earlier files.
    _pickedFiles = files;
    _pickerError.reset();
    emit _pickerAnswered();
}

void SendFlowModel::pickerFailed(const QString &error)
{
    _pickedFiles.clear();
    _pickerError = error;
    emit _pickerAnswered();
}

void SendFlowModel::webPortalDialogAction(const QString &action)
{
    // The portal device is kept after an action, so "retry" can be pressed again for the same
    // peer.
    if (!_portalDevice)
        return;
    const DiscoveredDevice device = *_portalDevice;
    if (action == QLatin1String("ftp") && device.ftpPort)
        _ftp(device);
    else if (action == QLatin1String("retry"))
        openWebPortal(device);
}

void SendFlowModel::runFailureAction()
{
    const std::optional<DiscoveredDevice> target = _failureTarget;
    // The exchange leaves the action at none, so a second tap on the same note does nothing; the
    // target is not cleared.
    const Action action = std::exchange(_failureAction, Action::none);
    switch (action) {
    case Action::ftp:
        if (target)
            _ftp(*target);
        break;
    case Action::webPortal:
        if (target)
            openWebPortal(*target);
        break;
    case Action::troubleshoot:
        _recoveryDevice = target;
        // Without a target the sheet gets an empty map, so it shows no FTP or web-portal option.
        emit recoverySheetRequested(target ? sheetDevice(*target) : QVariantMap{});
        break;
    case Action::none:
        break;
    }
}

void SendFlowModel::recoveryAction(const QString &action)
{
    const std::optional<DiscoveredDevice> device = _recoveryDevice;
    if (action == QLatin1String("reset"))
        resetAllConnections();
    else if (action == QLatin1String("hotspot"))
        openHotspotSettings();
    else if (action == QLatin1String("ftp") && device && device->ftpPort)
        _ftp(*device);
    else if (action == QLatin1String("web") && device && device->authToken)
        openWebPortal(*device);
}

void SendFlowModel::openHotspotSettings()
{
    // A missing callback counts the same as one that returns false: a note tells the user to use
    // the system settings.
    if (_deps.openHotspotSettings && _deps.openHotspotSettings())
        return;
    const AppLocalizations &texts = _deps.texts.localizations();
    emit message(texts.pick(QStringLiteral("This computer has no hotspot settings to open. Turn on the hotspot in "
                                           "your system's network settings."),
                            QStringLiteral("이 컴퓨터에는 열 수 있는 핫스팟 설정이 없습니다. 시스템 네트워크 설정에서 "
                                           "핫스팟을 켜주세요.")),
                 usualNote, false);
}

void SendFlowModel::resetConnections()
{
    resetAllConnections();
}

void SendFlowModel::closeBusyDialog()
{
    _setFlag(_busyDialogOpen, false);
}

void SendFlowModel::collapseGuidance()
{
    // Both collapse and expand go through _refreshGuidance, which emits changed only when the
    // banner actually differs.
    _guidanceCollapsed = true;
    _refreshGuidance();
}

void SendFlowModel::expandGuidance()
{
    _guidanceCollapsed = false;
    _refreshGuidance();
}

// --- the flows -------------------------------------------------------------------------

QCoro::Task<void> SendFlowModel::handleDeviceTap(DiscoveredDevice device)
{
    // FTP mode overrides the configured action for every tap.
    if (_deps.transferMode.mode() == TransferMode::ftp) {
        _ftp(device);
        co_return;
    }
    switch (_deps.action.state()) {
    case TransferAction::standard:
        co_await pickAndSendFiles(device);
        break;
    case TransferAction::webPortal:
        co_await openWebPortal(device);
        break;
    case TransferAction::smart:
        co_await smartTransfer(device);
        break;
    case TransferAction::alwaysAsk:
        _optionsDevice = device;
        emit optionsRequested(sheetDevice(device));
        break;
    }
}

QCoro::Task<void> SendFlowModel::smartTransfer(DiscoveredDevice device)
{
    // Set for every route, so a later failure is shown against this peer.
    _lastTarget = device;
    const SmartTransferPlan plan = SmartTransferCoordinator::plan(device, _deps.transferMode.mode());
    switch (SendFlowRules::smartActionFor(plan.route)) {
    case SendFlowRules::SmartAction::pickFiles:
        co_await pickAndSendFiles(device);
        break;
    case SendFlowRules::SmartAction::ftp:
        _ftp(device);
        break;
    case SendFlowRules::SmartAction::webPortal:
        co_await openWebPortal(device);
        break;
    case SendFlowRules::SmartAction::chooseRoute:
        _optionsDevice = device;
        emit optionsRequested(sheetDevice(device));
        break;
    }
}

QCoro::Task<void> SendFlowModel::pickAndSendFiles(DiscoveredDevice device)
{
    // A second pick while one is waiting on the screens ends silently; the busy-transfer check
    // below gives a note instead.
    if (_running)
        co_return;
    const AppLocalizations *texts = &_deps.texts.localizations();
    if (_isTransferBusy()) {
        emit message(texts->pick(QString::fromLatin1(TransferNotifier::busyMessage),
                                 QStringLiteral("이미 진행 중인 전송이 있습니다. 완료 후 다시 시도해주세요.")),
                      usualNote, false);
        co_return;
    }
    _lastTarget = device;
    // Set before the first await, so the flag covers the whole wait; the guard clears it on every
    // exit.
    _setFlag(_running, true);
    QPointer<SendFlowModel> self(this);
    const FlagGuard running(this, [this] { _setFlag(_running, false); });

    // Waits for the previous sender's cleanup before anything is asked on screen.
    co_await _deps.transfer.waitForPendingSenderCleanup();
    if (!self)
        co_return;

    {
        // Result 0 is the answer and 1 the model's destruction; the self check after the block
        // tells them apart.
        SignalWaiter answer;
        answer.finishOn(this, &SendFlowModel::_sourceAnswered, 0);
        answer.finishOn(this, &QObject::destroyed, 1);
        // Cleared before asking, so an old answer cannot pass; dismissal ("") or any other value
        // ends the flow.
        _source.clear();
        emit sourceRequested();
        co_await answer.result();
    }
    if (!self || (_source != QLatin1String("media") && _source != QLatin1String("files")))
        co_return;

    {
        SignalWaiter answer;
        answer.finishOn(this, &SendFlowModel::_pickerAnswered, 0);
        answer.finishOn(this, &QObject::destroyed, 1);
        _pickedFiles.clear();
        _pickerError.reset();
        emit pickerRequested(_source == QLatin1String("media"));
        co_await answer.result();
    }
    if (!self)
        co_return;
    // Read again after the waits so notes use the language current at this point.
    texts = &_deps.texts.localizations();
    if (_pickerError) {
        logLine(component, QStringLiteral("FilePicker: critical platform exception: ") + *_pickerError);
        emit message(QStringLiteral("파일 선택기를 열 수 없습니다: ") + *_pickerError, usualNote, true);
        co_return;
    }
    QStringList paths;
    try {
        // Any unreadable item stops the whole send; nothing is sent from that selection.
        paths = SendFlowRules::filesFromPicker(_pickedFiles);
    } catch (const UnreadableSelectionError &error) {
        logLine(component, QStringLiteral("FilePicker: selected files are not all accessible: ") +
                               QString::fromUtf8(error.what()));
        emit message(QStringLiteral("선택한 파일 중 읽을 수 없는 항목이 있습니다. 일부만 전송하지 않았습니다."), 4000,
                     true);
        co_return;
    } catch (const std::exception &error) {
        logLine(component, QStringLiteral("FilePicker: unexpected error: ") + QString::fromUtf8(error.what()));
        emit message(QStringLiteral("파일 선택기를 열 수 없습니다: ") + QString::fromUtf8(error.what()), usualNote, true);
        co_return;
    }
    // A cancelled picker gives no paths and ends without a note.
    if (paths.isEmpty())
        co_return;

    // Rejected items only cause a note; the rest still go, e.g. three items with one folder gives
    // the note and two sent files.
    const SendFlowRules::RegularFiles files = SendFlowRules::regularFilesOnly(paths, _deps.fileTypes);
    if (files.rejected > 0)
        emit message(texts->pick(QStringLiteral("Folders or package files cannot be sent directly. Zip them first or "
                                                "use FTP/Web Portal."),
                                 QStringLiteral("폴더 또는 패키지 파일은 직접 전송할 수 없습니다. ZIP으로 압축한 뒤 다시 "
                                                "보내거나 FTP/Web 포털을 사용해주세요.")),
                     usualNote, false);
    if (files.accepted.isEmpty())
        co_return;

    // Marks the outgoing send as being prepared before the send is started.
    _deps.transfer.beginOutgoingPreparation();
    // The picked files go as they are: there are no temporary copies to remove afterwards.
    TransferNotifier::SendOptions options;
    options.onCleanup = []() -> QCoro::Task<void> { co_return; };
    // Not awaited: the transfer reports its progress and its failures through its state.
    _deps.transfer.initiateSend(device, files.accepted, std::move(options));
}

QCoro::Task<void> SendFlowModel::openWebPortal(DiscoveredDevice device)
{
    const QUrl url = SendFlowRules::webPortalUrl(device, _deps.webPortalPort);
    QPointer<SendFlowModel> self(this);
    // The flag shows a check in progress during the await; the QPointer check skips clearing it
    // once the model is destroyed.
    _setFlag(_checkingPortal, true);
    const WebPortalAvailability availability = co_await checkWebPortalAvailability(url, _deps.portalCheckLimit);
    if (!self)
        co_return;
    _setFlag(_checkingPortal, false);
    const AppLocalizations &texts = _deps.texts.localizations();
    if (availability.available) {
        // A missing opener counts as a failed launch and gives an error note.
        if (!_deps.openUrl || !_deps.openUrl(url))
            emit message(texts.pick(QStringLiteral("Could not launch web portal"), QStringLiteral("웹 포털을 열 수 없습니다")),
                         usualNote, true);
        co_return;
    }
    // Remembered so the unavailable dialog's "ftp" and "retry" buttons act on this peer.
    _portalDevice = device;
    emit webPortalUnavailable(SendFlowRules::webPortalUnavailableTexts(device, availability.reason, texts));
}

QCoro::Task<void> SendFlowModel::resetAllConnections()
{
    // A reset already running makes a second request a no-op.
    if (_resetting)
        co_return;
    _setFlag(_resetting, true);
    QPointer<SendFlowModel> self(this);
    const FlagGuard resetting(this, [this] { _setFlag(_resetting, false); });
    const AppLocalizations *texts = &_deps.texts.localizations();
    emit messagesCleared();
    emit message(texts->pick(QStringLiteral("Refreshing connection state..."),
                             QStringLiteral("연결 상태를 새로 고치는 중입니다...")),
                 1000, false);
    // Forgets the last target, so a failure after the reset is not shown against the old peer.
    _lastTarget.reset();
    std::optional<QString> failure;
    // Any exception from the steps becomes one error note; otherwise a success note follows.
    try {
        co_await _resetSteps();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    texts = &_deps.texts.localizations();
    if (failure)
        emit message(texts->pick(QStringLiteral("Transfer failed: "), QStringLiteral("전송 실패: ")) + *failure,
                     usualNote, true);
    else
        emit message(texts->pick(QStringLiteral("Connection state refreshed"), QStringLiteral("연결 상태를 새로 고쳤습니다")),
                     usualNote, false);
}

// The steps run in order: connection reset, transfer reset, an FTP server restart only if it was
// running, then a rescan; a step that throws skips the rest.
QCoro::Task<void> SendFlowModel::_resetSteps()
{
    QPointer<SendFlowModel> self(this);
    co_await _deps.connection.resetConnection();
    if (!self)
        co_return;
    _deps.transfer.reset();
    if (_deps.ftpServer.state().isRunning) {
        // Both are immediate here: the server stops and listens again within the call.
        _deps.ftpServer.stopServer();
        // 250 ms between stop and start; the start is then checked and throws with the server's
        // error message, or a fixed one when there is none.
        co_await QCoro::sleepFor(milliseconds(250));
        if (!self)
            co_return;
        _deps.ftpServer.startServer();
        const FtpServerState &ftp = _deps.ftpServer.state();
        if (!ftp.isRunning)
            throw std::runtime_error(ftp.errorMessage.value_or(QStringLiteral("FTP server did not start")).toStdString());
    }
    auto rescan = _deps.discovery.rescan();
    // The rescan is awaited with rescanLimit (10000 ms by default) as its limit.
    co_await awaitWithin(std::move(rescan), _deps.rescanLimit, QStringLiteral("Discovery rescan"));
}

// --- helpers ---------------------------------------------------------------------------

std::optional<DiscoveredDevice> SendFlowModel::_peer(int index) const
{
    const auto &peers = _deps.radar.peerDevices();
    // Indices are positions in the radar's deduplicated peer list; anything outside it gives no
    // device.
    if (index < 0 || index >= int(peers.size()))
        return std::nullopt;
    return peers[std::size_t(index)];
}

bool SendFlowModel::_isTransferBusy() const
{
    // Only these four statuses block a new send; failed, and every other status, let one start.
    switch (_deps.transfer.state().status) {
    case TransferStateStatus::connecting:
    case TransferStateStatus::waitingForAcceptance:
    case TransferStateStatus::conflictsFound:
    case TransferStateStatus::inProgress:
        return true;
    default:
        return false;
    }
}

void SendFlowModel::_ftp(const DiscoveredDevice &device)
{
    _deps.transfer.initiateFtpConnection(device);
}

void SendFlowModel::_setFlag(bool &flag, bool value)
{
    // Emits changed only on a real change, so repeated sets cost nothing on screen.
    if (flag == value)
        return;
    flag = value;
    emit changed();
}

void SendFlowModel::_onTransferChanged()
{
    const TransferState &state = _deps.transfer.state();
    // Both exchanges keep the previous values for the test below, e.g. inProgress to failed
    // presents; failed with count 1 to failed with count 2 presents again; failed with an
    // unchanged count does not.
    const TransferStateStatus previous = std::exchange(_status, state.status);
    const int previousFailures = std::exchange(_failureCount, state.failureCount);
    _refreshGuidance();
    // A new failure: the status turns to failed, or another failure is counted while it is.
    if (_status == TransferStateStatus::failed &&
        (previous != TransferStateStatus::failed || _failureCount != previousFailures))
        _presentFailure();
}

void SendFlowModel::_presentFailure()
{
    const FailurePresentation shown =
        FailurePresentation::of(_deps.transfer.state(), _lastTarget, _deps.texts.localizations());
    emit messagesCleared();
    // The busy dialog replaces the note and keeps the earlier action and target.
    if (shown.busyDialog) {
        _setFlag(_busyDialogOpen, true);
        return;
    }
    _failureAction = shown.action;
    // Copied now, so later taps that change _lastTarget do not change the peer the note's action
    // uses.
    _failureTarget = _lastTarget;
    emit failurePresented(shown.text, shown.actionLabel);
}

void SendFlowModel::_refreshGuidance()
{
    const QStringList &addresses = _deps.localIp.addresses();
    const QString localIp = addresses.isEmpty() ? QStringLiteral("0.0.0.0") : addresses.first();
    HotspotGuidance next = HotspotGuidance::of(localIp, _deps.transfer.state().failureCount, _guidanceCollapsed,
                                               _deps.texts.localizations());
    if (next == _guidance)
        return;
    _guidance = std::move(next);
    emit changed();
}

} // namespace tarnquill
