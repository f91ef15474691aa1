/*
 * Runs one direct file transfer at a time, as sender or receiver, and publishes its progress in
 * TransferState. For sending, initiateSend takes a route from SmartTransferCoordinator, gets a
 * link (LAN TCP, a Wi-Fi Direct upgrade, or an IP obtained through Nearby), waits for the secure
 * session, builds a TransferService engine and sends a request. It then keeps an acceptance
 * timeout, with periodic resends, until handleResponse starts sendFiles. For receiving,
 * handleIncomingRequest vets the request and acceptTransfer settles conflicts, resume offsets and
 * pairing before receiveFiles. Each engine carries a generation number so callbacks from dropped
 * engines do nothing. Recoverable interruptions restart the sender through a repeating resume
 * timer, or leave the receiver waiting for the same session id. complete, fail and reset tear the
 * shared members down.
 */
#include "features/transfer/providers/transfer_notifier.h"

#include "core/await_within.h"
#include "core/log.h"
#include "core/uuid.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/history/providers/history_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/settings/providers/trusted_devices_notifier.h"
#include "features/transfer/logic/p2p_peer_match.h"
#include "features/transfer/logic/resume_record.h"
#include "platform/wake_lock.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>

namespace tarnquill {

using json = nlohmann::ordered_json;
using Route = SmartTransferRoute;

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("TransferNotifier"), message);
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The reconnecting text is what the sender shows during automatic resume; the waiting text is the
// receiver's counterpart.
const QString reconnectingText = QStringLiteral("Connection interrupted. Reconnecting to resume transfer...");
const QString waitingToResumeText = QStringLiteral("Connection interrupted. Waiting to resume transfer...");
const QString busyReplyText =
    QStringLiteral("The other device is busy sending or receiving another file. Try again shortly.");
const QString secureNotReadyText =
    QStringLiteral("Secure connection was not ready. Try again after both devices are visible.");
const QString expiredText = QStringLiteral("The transfer request expired. Start the file transfer again.");
// How many finished or declined session ids are remembered; _settle drops the oldest beyond this.
constexpr std::size_t settledSessionLimit = 64;

bool isUnsetIp(const QString &ip)
{
    return ip.isEmpty() || ip == QLatin1String("0.0.0.0");
}

// Produces log text such as "TransferStateStatus.inProgress". The array is indexed by the enum's
// integer value, so its order must follow the enum's declaration.
QString statusName(TransferStateStatus status)
{
    static const char *const names[] = {"idle",       "connecting", "waitingForAcceptance", "conflictsFound",
                                        "inProgress", "completed",  "failed"};
    return QStringLiteral("TransferStateStatus.") + QLatin1String(names[int(status)]);
}

// Integer values pass through unchanged. Finite doubles with magnitude below 8.64e15 are truncated
// toward zero, so 12.9 gives 12. Anything else, including a missing or non-numeric field, gives
// nullopt, and the result feeds the ResumeRecord comparison.
std::optional<qint64> modifiedMillisOf(const json &entry)
{
    const auto it = entry.find("last_modified_millis");
    if (it == entry.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    const double value = it->get<double>();
    return std::isfinite(value) && std::abs(value) < 8.64e15 ? std::optional<qint64>(qint64(std::trunc(value)))
                                                             : std::nullopt;
}

// A missing, non-string or empty name all give nullopt, so callers skip such entries.
std::optional<QString> entryName(const json &entry)
{
    const auto it = entry.find("name");
    if (it == entry.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Wraps sleepFor in a Task so that helpers can co_await a fixed delay.
QCoro::Task<void> pause(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

} // namespace

bool TransferState::isActive() const
{
    return isActiveTransferStatus(status);
}

TransferNotifier::TransferNotifier(Dependencies dependencies, TransferTimings timings, QObject *parent)
    : Notifier(TransferState{}, parent), _deps(std::move(dependencies)), _timings(timings)
{
    // The acceptance timer fires once per wait. The resume timer is left repeating, so each
    // interval triggers another resume attempt until it is stopped.
    _acceptanceTimer.setSingleShot(true);
    connect(&_resumeTimer, &QTimer::timeout, this, [this] { _attemptAutomaticSenderResume(); });
}

TransferNotifier::~TransferNotifier()
{
    // The engine's transfer control is detached first, then the engine is cancelled, the timers
    // stopped, queued cleanup started and the wake lock released.
    _deps.connection.setTransferControl(nullptr);
    _dropEngines(true);
    _cancelAcceptanceTimers();
    _clearResumeState();
    _cleanupSenderTemporaryFiles();
    _setTransferWakeLock(false);
}

// --- helpers shared by both directions -----------------------------------------------

QString TransferNotifier::friendlyTransferError(const QString &message)
{
    // Strips the first "Exception: " (11 characters), trims and lowercases the text, then returns
    // the text of the first row whose needle occurs, so row order decides overlaps. Example:
    // "Exception: Broken pipe" matches "broken pipe" and yields the connection-closed text.
    // Unmatched text is returned trimmed, and empty text becomes the generic retry message.
    QString text = message;
    const qsizetype prefix = text.indexOf(QLatin1String("Exception: "));
    if (prefix >= 0)
        text.remove(prefix, 11);
    text = text.trimmed();
    const QString lower = text.toLower();
    static const QString couldNotReach = QStringLiteral(
        "Could not reach the other device. Make sure both devices are awake, on the same network, and Tarnquill is "
        "open.");
    static const QString folders =
        QStringLiteral("Folders or package files cannot be sent directly. Zip them first or use FTP/Web Portal.");
    static const QString closed =
        QStringLiteral("The connection closed before the transfer finished. Keep both apps open and try again.");
    static const QString notWritable = QStringLiteral(
        "The selected save folder is not writable. Tarnquill will use the app download folder; try the transfer "
        "again.");
    static const QString address =
        QStringLiteral("The device address is not ready yet. Wait until the device appears as online, then try again.");
    static const QString wifiDirect =
        QStringLiteral("Wi-Fi Direct could not connect. Keep both devices on the radar screen and try again.");
    static const std::pair<const char *, QString> rows[] = {
        {"transfer cancelled", QStringLiteral("Transfer cancelled.")},
        {"transfer declined", QStringLiteral("The receiver declined the transfer.")},
        {"receiver_busy", busyReplyText},
        {"receiver is busy", busyReplyText},
        {"is a directory", folders},
        {"cannot retrieve length", folders},
        {"folders or package files", folders},
        {"storage permission", QStringLiteral("Storage permission is required to save incoming files.")},
        {"pathaccesscreation", notWritable},
        {"operation not permitted", notWritable},
        {"socket has been closed", closed},
        {"broken pipe", closed},
        {"connection reset", closed},
        {"connection timed out", couldNotReach},
        {"timed out", couldNotReach},
        {"connection refused", couldNotReach},
        {"invalid ip", address},
        {"0.0.0.0", address},
        {"secure connection was not ready",
         QStringLiteral("Secure pairing was not ready yet. Keep both devices visible and try again.")},
        {"wi-fi direct", wifiDirect},
        {"p2p", wifiDirect},
        {"nearby", QStringLiteral("Nearby discovery connected, but the app could not resolve a direct transfer path. "
                                  "Try again or use the fallback option.")},
        {"ftp connection failed", QStringLiteral("FTP fallback could not connect. Check that the other device is "
                                                 "still online and the FTP server is active.")},
        {"no pending files", expiredText},
    };
    // Needles are matched as substrings of the lowercased text, so "receiver_busy" anywhere in a
    // message selects the busy text.
    for (const auto &[needle, result] : rows) {
        if (lower.contains(QLatin1String(needle)))
            return result;
    }
    return text.isEmpty() ? QStringLiteral("Transfer failed. Try again.") : text;
}

// Substring checks on the lowercased error. Both error handlers use the result to choose automatic
// resume over failing.
bool TransferNotifier::isRecoverableTransferInterruption(const QString &error)
{
    const QString lower = error.toLower();
    for (const char *needle : {"socket", "connection closed", "connection reset", "broken pipe", "network error",
                               "timed out", "connection aborted"}) {
        if (lower.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

void TransferNotifier::_setTransferWakeLock(bool on)
{
    // The wake lock is optional. Errors are logged rather than thrown, so a transfer never stops
    // over it.
    if (!_deps.wakeLock)
        return;
    try {
        _deps.wakeLock->setEnabled(on);
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not %1 transfer wake lock: %2")
                .arg(on ? QStringLiteral("enable") : QStringLiteral("disable"), what(e)));
    }
}

void TransferNotifier::_restartDiscoveryAfterTransfer()
{
    // The delay runs with this as context, so it is dropped if the notifier dies; discovery is
    // rechecked when the timer fires.
    QTimer::singleShot(_timings.discoveryRestartDelay, this, [this] {
        if (!_discovery)
            return;
        try {
            _discovery->refreshNearbyDevices(true);
        } catch (const std::exception &e) {
            log(QStringLiteral("Discovery restart after transfer failed: ") + what(e));
        }
    });
}

void TransferNotifier::_dropEngines(bool cancel)
{
    // The engine is moved out and the generation bumped before any cancel, so callbacks the cancel
    // provokes already see a newer generation and do nothing. complete and fail pass false and
    // leave the old engine uncancelled.
    auto engine = std::move(_engine);
    _engine.reset();
    ++_engineGeneration;
    if (cancel && engine)
        engine->cancel();
}

std::shared_ptr<TransferService> TransferNotifier::_makeEngine(bool sending)
{
    QTcpSocket *socket = _deps.connection.activeSocket();
    auto stream = _deps.connection.prepareTransferPacketStream();
    // Without both an active socket and a packet stream no engine can exist; callers treat null as
    // "could not connect".
    if (!socket || !stream)
        return nullptr;
    const quint64 generation = ++_engineGeneration;
    QPointer<TransferNotifier> self(this);
    // Each callback checks that the notifier is alive and that no newer engine was made. Example:
    // an engine built at generation 7 loses its callbacks once _dropEngines or a new engine raises
    // the counter to 8.
    auto current = [self, generation] { return self && self->_engineGeneration == generation; };
    TransferCallbacks callbacks;
    callbacks.onProgress = [self, current](const TransferProgress &progress) {
        if (current())
            self->updateProgress(progress);
    };
    callbacks.onComplete = [self, current](const QString &path) {
        if (current())
            self->complete(path);
    };
    // The sending flag routes errors and per-file history to the sender or receiver handlers.
    callbacks.onError = [self, current, generation, sending](const QString &error) {
        if (!current())
            return;
        if (sending)
            self->_onSendError(generation, error);
        else
            self->_onReceiveError(generation, error);
    };
    callbacks.onFileComplete = [self, current, sending](const QString &name, qint64 size) {
        if (!current())
            return;
        if (sending)
            self->_addSentHistory(name, size);
        else
            self->_addReceivedHistory(name, size);
    };
    // When the sender repeats a request, the engine asks whether to send the acceptance again;
    // only a live engine can answer yes.
    callbacks.onResendAcceptance = [self, current](QString id) -> QCoro::Task<bool> {
        if (!current())
            co_return false;
        co_return co_await self->_resendAcceptedResponse(id);
    };
    callbacks.onRemoteSessionReset = [self, current] {
        if (current())
            self->handleRemoteSessionReset();
    };
    // Closing the socket checks only that the notifier exists, not the generation.
    callbacks.closeConnection = [self] {
        if (self)
            self->_deps.connection.closeActiveSocket();
    };
    TransferLimits limits;
    limits.ackTimeout = _timings.ackTimeout;
    return std::make_shared<TransferService>(stream, std::make_shared<SocketSink>(socket),
                                             &_deps.connection.security(), std::move(callbacks), limits);
}

void TransferNotifier::complete(const QString &path)
{
    log(QStringLiteral("Transfer completed. Path: ") + path);
    _deps.connection.setTransferMode(false);
    _cancelAcceptanceTimers();
    _dropEngines(false);
    _outgoingFiles.reset();
    _sessionId.reset();
    // A receiver expecting more batches stays inProgress and keeps its wake lock, resume data and
    // continuation ids, so the next batch's continuation request is accepted automatically.
    if (!state().isSender && _hasMoreBatches) {
        _update([](TransferState &s) {
            s.status = TransferStateStatus::inProgress;
            s.failureCount = 0;
            s.errorMessage = QStringLiteral("Waiting for the sender to prepare the next batch...");
            s.pendingFiles.reset();
            s.conflictingFiles.reset();
        });
        return;
    }
    _setTransferWakeLock(false);
    _cleanupSenderTemporaryFiles();
    _clearResumeState();
    _acceptedSessionId.reset();
    _acceptedActions.reset();
    try {
        // A history save error is logged and does not stop the transfer from completing.
        _deps.history.flush();
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not save the transfer history: ") + what(e));
    }
    _update([](TransferState &s) {
        s.status = TransferStateStatus::completed;
        s.failureCount = 0;
        s.suggestedFallbackRoute.reset();
        s.pendingFiles.reset();
        s.conflictingFiles.reset();
    });
    _operationId.reset();
    _hasMoreBatches = false;
    _continuationOperationId.reset();
    _continuationSenderId.reset();
    _continuationFolder.reset();
    _restartDiscoveryAfterTransfer();
}

void TransferNotifier::updateProgress(const TransferProgress &progress)
{
    // Also clears errorMessage, so the reconnecting text disappears as soon as bytes flow again.
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::inProgress;
        s.progress = progress;
        s.errorMessage.reset();
    });
}

void TransferNotifier::reset()
{
    log(QStringLiteral("Resetting state..."));
    _setTransferWakeLock(false);
    _clearResumeState();
    _cleanupSenderTemporaryFiles();
    _operationId.reset();
    _hasMoreBatches = false;
    _continuationOperationId.reset();
    _continuationSenderId.reset();
    _continuationFolder.reset();
    _dropEngines(true);
    _cancelAcceptanceTimers();
    _outgoingFiles.reset();
    _sessionId.reset();
    _acceptedSessionId.reset();
    _acceptedActions.reset();
    _deps.connection.setTransferMode(false);
    // A default TransferState also clears the failure count and any suggested fallback.
    setState(TransferState{});
}

void TransferNotifier::handleRemoteSessionReset()
{
    log(QStringLiteral("Peer reset the active connection."));
    // After the peer reset the link, discovery is refreshed so that the device shows up again.
    reset();
    _restartDiscoveryAfterTransfer();
}

void TransferNotifier::fail(const QString &message, std::optional<SmartTransferRoute> suggestedFallbackRoute)
{
    log(QStringLiteral("Transfer failed: ") + message);
    _setTransferWakeLock(false);
    _clearResumeState();
    _cleanupSenderTemporaryFiles();
    _acceptedSessionId.reset();
    _acceptedActions.reset();
    _operationId.reset();
    _hasMoreBatches = false;
    _continuationOperationId.reset();
    _continuationSenderId.reset();
    _continuationFolder.reset();
    _deps.connection.setTransferMode(false);
    _cancelAcceptanceTimers();
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::failed;
        s.errorMessage = friendlyTransferError(message);
        // The failure count grows with each failure and is cleared by complete, reset and a later
        // finished transfer.
        s.failureCount += 1;
        s.suggestedFallbackRoute = suggestedFallbackRoute;
        s.pendingFiles.reset();
        s.conflictingFiles.reset();
    });
    _dropEngines(false);
    _outgoingFiles.reset();
    // When a fallback route is offered the session id is kept, so initiateBluetoothSend or
    // initiateFtpConnection can continue under the same id.
    if (!suggestedFallbackRoute)
        _sessionId.reset();
    _restartDiscoveryAfterTransfer();
}

void TransferNotifier::cancelTransfer()
{
    // Cancels the engine first; the _dropEngines(false) inside fail then finds none left.
    _dropEngines(true);
    fail(QStringLiteral("Transfer cancelled"));
}

void TransferNotifier::_clearResumeState()
{
    _resumeTimer.stop();
    _targetDevice.reset();
    _expectedDeviceId.reset();
    _resumeFolder.reset();
    _resumeActions.reset();
    _resuming = false;
    _awaitingResume = false;
    _resumeAttemptInFlight = false;
    _resumeAttempts = 0;
}

void TransferNotifier::_cleanupSenderTemporaryFiles()
{
    // The action is taken out so that it runs at most once. Actions queue and run one after
    // another; a running loop picks up newly queued ones.
    auto action = std::move(_cleanupAction);
    _cleanupAction = nullptr;
    if (!action)
        return;
    _cleanupQueue.push_back(std::move(action));
    if (!_cleanupRunning)
        _runCleanups();
}

QCoro::Task<void> TransferNotifier::_runCleanups()
{
    QPointer<TransferNotifier> self(this);
    // The flag stays set until the queue is empty, which is what waitForPendingSenderCleanup
    // watches.
    _cleanupRunning = true;
    while (self && !_cleanupQueue.empty()) {
        auto action = std::move(_cleanupQueue.front());
        _cleanupQueue.pop_front();
        // One failing cleanup is logged and the queue continues with the next action.
        try {
            co_await action();
        } catch (const std::exception &e) {
            log(QStringLiteral("Could not clean sender temporary files: ") + what(e));
        }
    }
    if (!self)
        co_return;
    _cleanupRunning = false;
    emit senderCleanupIdle();
}

QCoro::Task<void> TransferNotifier::waitForPendingSenderCleanup()
{
    // Waits for senderCleanupIdle and rechecks the flag, returning at once when no cleanup is
    // running.
    while (_cleanupRunning) {
        SignalWaiter waiter;
        waiter.finishOn(this, &TransferNotifier::senderCleanupIdle, 0);
        co_await waiter.result();
    }
}

void TransferNotifier::beginOutgoingPreparation()
{
    // Holds the wake lock while files are prepared before a send; cancelOutgoingPreparation
    // releases it only if no outgoing transfer has started.
    _setTransferWakeLock(true);
}

void TransferNotifier::cancelOutgoingPreparation()
{
    if (!_isBusyWithOutgoingTransfer())
        _setTransferWakeLock(false);
}

// --- sending -------------------------------------------------------------------------

bool TransferNotifier::_isBusyWithOutgoingTransfer() const
{
    return state().isSender && state().isActive();
}

QCoro::Task<void> TransferNotifier::initiateSend(DiscoveredDevice device, QStringList files, SendOptions options)
{
    QPointer<TransferNotifier> self(this);
    log(QStringLiteral("initiateSend called for %1 (%2)").arg(device.username, device.ip));
    // With no existing session id this is a fresh send. Resume attempts and route upgrades pass
    // the current id, so they skip the busy check and the reset and keep the saved target device.
    const bool isNewSend = !options.existingSessionId.has_value();
    if (isNewSend && _isBusyWithOutgoingTransfer()) {
        log(QStringLiteral("Ignoring send request because another transfer is active."));
        _update([](TransferState &s) { s.errorMessage = QString::fromLatin1(busyMessage); });
        co_return;
    }
    if (isNewSend) {
        // Reset first, then store the cleanup action, the target and the expected id that
        // automatic resume later relies on.
        reset();
        _setTransferWakeLock(true);
        _cleanupAction = options.onCleanup;
        _targetDevice = device;
        _expectedDeviceId = options.expectedDeviceId;
    }
    // Reusing the session id across retries lets the receiver recognise a resumed or upgraded
    // request as the same transfer.
    const QString sessionId = options.existingSessionId.value_or(createUuidV4());
    _sessionId = sessionId;

    // With no discovery controller the mode defaults to Wi-Fi Direct.
    const TransferMode mode = _discovery ? _discovery->transferMode() : TransferMode::wifiDirect;
    const SmartTransferPlan plan = SmartTransferCoordinator::plan(device, mode);
    QStringList fallbackNames;
    for (Route route : plan.fallbacks)
        fallbackNames.append(routeName(route));
    log(QStringLiteral("Smart route %1 (%2), fallbacks: [%3]")
            .arg(routeName(plan.route), plan.reason, fallbackNames.join(QStringLiteral(", "))));
    const auto fallback = SmartTransferCoordinator::bestExternalFallback(plan);
    _sendDeviceName = device.username;
    _update([&](TransferState &s) {
        s.sessionId = sessionId;
        s.activeRoute = plan.route;
        s.suggestedFallbackRoute.reset();
    });

    // Bluetooth-mode Nearby routes leave this method for the separate Nearby path.
    if (plan.route == Route::nearby && mode == TransferMode::bluetooth) {
        co_await initiateBluetoothSend(device, files);
        co_return;
    }
    // Routes this engine cannot carry fail at once with a message, offering the best external
    // fallback.
    if (plan.route == Route::ftp || plan.route == Route::webFallback || plan.route == Route::manual) {
        fail(SmartTransferCoordinator::fallbackMessage(plan, device.username), fallback);
        co_return;
    }
    // An explicit expected id wins over the device's own, so a device built from a Wi-Fi Direct
    // peer still names the original device.
    const QString expectedId = options.expectedDeviceId.value_or(device.id);

    // A device already made from a Wi-Fi Direct peer goes on to the link itself; looking
    // for its peer again would only find it again.
    const bool offLan = device.type == DiscoveryType::ble || device.ip == QLatin1String("0.0.0.0") ||
                        device.ip == QLatin1String("Disconnected");
    // Only devices that are not already Wi-Fi Direct peers and have no LAN address try the
    // upgrade. If it neither handled the send nor the notifier died, the LAN path below continues.
    if (device.type != DiscoveryType::p2p && SmartTransferCoordinator::canBootstrapWifiDirect(plan, device) &&
        offLan) {
        const bool handled = co_await _wifiDirectBootstrap(device, files, fallback);
        if (handled || !self)
            co_return;
    }

    _update([&](TransferState &s) {
        s.status = TransferStateStatus::connecting;
        s.isSender = true;
        s.sessionId = sessionId;
        s.activeRoute = plan.route;
    });

    QString error;
    try {
        bool linked = false;
        // With no usable IP, the Nearby bootstrap waits for one and calls initiateSend again
        // itself; its failure reaches the catch below.
        if (SmartTransferCoordinator::canBootstrapNearby(plan, device) && !SmartTransferCoordinator::hasUsableIp(device)) {
            co_await _nearbyIpBootstrap(device, files, options.expectedDeviceId);
            co_return;
        }
        // A Wi-Fi Direct peer without an address gets its link from the connection ritual instead
        // of a TCP connect.
        if (device.type == DiscoveryType::p2p && isUnsetIp(device.ip)) {
            co_await _wifiDirectConnection(device);
            linked = true;
        }
        if (!self)
            co_return;
        if (!linked) {
            if (isUnsetIp(device.ip)) {
                log(QStringLiteral("Error - Device IP is invalid (0.0.0.0). Cannot connect."));
                throw TransferError("Invalid IP address. Wait for device to be fully discovered.");
            }
            // A port of 0 or less falls back to 5000.
            const quint16 port = device.port > 0 ? quint16(device.port) : quint16(5000);
            QTcpSocket *active = _deps.connection.activeSocket();
            QString activeAddress;
            if (active) {
                bool isV4 = false;
                // An IPv4 address held in IPv6 form is written in dotted notation so that it
                // compares equal to device.ip. The three branches only choose the log line; all of
                // them reconnect.
                const quint32 v4 = active->peerAddress().toIPv4Address(&isV4);
                activeAddress = isV4 ? QHostAddress(v4).toString() : active->peerAddress().toString();
            }
            if (active && activeAddress == device.ip &&
                _deps.connection.state().status == ConnectionStatus::connected)
                log(QStringLiteral("Existing connection found. Reconnecting for a new transfer..."));
            else if (!active)
                log(QStringLiteral("No active connection. Connecting to %1:%2...").arg(device.ip).arg(port));
            else
                log(QStringLiteral("Stale/Mismatch socket detected. Reconnecting to %1...").arg(device.ip));
            co_await _connectAndWaitForProtocol(device.ip, port);
        }
        if (!self)
            co_return;
        auto engine = _makeEngine(true);
        if (!engine) {
            log(QStringLiteral("Failed to connect - activeSocket or packetStream is null"));
            throw TransferError("Failed to connect");
        }
        _engine = engine;
        _outgoingFiles = files;
        _update([&](TransferState &s) {
            s.status = TransferStateStatus::waitingForAcceptance;
            s.sessionId = sessionId;
            s.activeRoute = plan.route;
            s.pendingFiles.reset();
        });
        log(QStringLiteral("Sending transfer request for %1 files to ID: %2").arg(files.size()).arg(expectedId));
        const QString ownId = _deps.deviceId.deviceId();
        // A typed address names no device: the request then names no target either.
        const std::optional<QString> target = expectedId.isEmpty() ? std::nullopt : std::optional<QString>(expectedId);
        co_await engine->sendTransferRequest(files, ownId, sessionId, target);
        if (!self)
            co_return;
        log(QStringLiteral("Transfer request sent. Waiting for acceptance..."));
        // The response may already have arrived during the await and moved the state on; the
        // timeout starts only while this session is still waiting.
        if (state().status == TransferStateStatus::waitingForAcceptance && state().sessionId == sessionId) {
            _requestTargetId = target;
            _startAcceptanceTimeout(sessionId, true);
        }
    } catch (const std::exception &e) {
        error = what(e);
        // An exception with an empty message still counts as a failure.
        if (error.isEmpty())
            error = QStringLiteral("Transfer failed");
    }
    if (error.isEmpty() || !self)
        co_return;
    log(QStringLiteral("initiateSend failed: ") + error);
    if (_resuming && options.existingSessionId)
        co_return; // the resume timer tries again
    // Timeouts and refusals get a hint appended: a restricted-network hint when the IP starts with
    // 100.64., otherwise a firewall hint.
    if (error.contains(QLatin1String("Connection timed out"), Qt::CaseInsensitive) ||
        error.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive)) {
        if (device.ip.startsWith(QLatin1String("100.64.")))
            error += QStringLiteral(
                "\n\nRestricted network detected\nYour current Wi-Fi/Hotspot (100.64.x.x) is blocking direct "
                "connections.\nFix:\n1. Use 'Wi-Fi Direct' mode (Android to Android).\n2. OR connect both to a Mobile "
                "Hotspot (for PC/iPhone).");
        else
            error += QStringLiteral("\n(Check if receiver is online and has no firewall blocks)");
    }
    fail(error, fallback);
}

QCoro::Task<void> TransferNotifier::_connectAndWaitForProtocol(QString ip, quint16 port)
{
    QPointer<TransferNotifier> self(this);
    QString lastError;
    // Two attempts at most. Each one connects, checks for a connection error, waits for the secure
    // session and then for the peer's identity.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QString error;
        try {
            co_await _deps.connection.connectTo(ip, port);
            if (!self)
                co_return;
            const ConnectionState &connection = _deps.connection.state();
            // connectTo can return normally with the connection in its error state, so that state
            // is turned into an exception here.
            if (connection.status == ConnectionStatus::error)
                throw TransferError(connection.errorMessage.value_or(QStringLiteral("Failed to connect")).toStdString());
            co_await _waitForSecureSession();
            co_await _waitForRemoteIdentity();
            co_return;
        } catch (const std::exception &e) {
            error = what(e);
        }
        if (!self)
            co_return;
        lastError = error;
        log(QStringLiteral("Protocol connection attempt %1 failed: %2").arg(attempt).arg(error));
        if (error == QLatin1String("receiver_busy"))
            break; // the peer said no; asking again changes nothing
        // The socket is closed before the pause so the next attempt starts from a clean connect.
        _deps.connection.closeActiveSocket();
        if (attempt < 2)
            co_await pause(_timings.attemptPause);
        if (!self)
            co_return;
    }
    // Throws the last attempt's error, or the secure-not-ready text when that error was empty.
    throw TransferError((lastError.isEmpty() ? secureNotReadyText : lastError).toStdString());
}

QCoro::Task<void> TransferNotifier::_waitForSecureSession()
{
    QPointer<TransferNotifier> self(this);
    // Polls up to secureSessionChecks times, pollInterval apart, then checks once more after the
    // loop.
    for (int check = 0; check < _timings.secureSessionChecks; ++check) {
        if (_deps.connection.isSecure())
            co_return;
        // handleResponse sets this flag when a busy refusal arrives during resume. Throwing
        // "receiver_busy" makes _connectAndWaitForProtocol stop retrying.
        if (_resumeRefusedAsBusy) {
            _resumeRefusedAsBusy = false;
            throw TransferError("receiver_busy");
        }
        // A failure already published with a busy message ends the wait the same way.
        if (state().status == TransferStateStatus::failed &&
            state().errorMessage.value_or(QString()).contains(QLatin1String("busy"), Qt::CaseInsensitive))
            throw TransferError("receiver_busy");
        co_await pause(_timings.pollInterval);
        if (!self)
            throw TransferError("Transfer cancelled");
    }
    if (_deps.connection.isSecure())
        co_return;
    throw TransferError(secureNotReadyText.toStdString());
}

QCoro::Task<void> TransferNotifier::_waitForRemoteIdentity()
{
    QPointer<TransferNotifier> self(this);
    // This wait never fails: after identityChecks polls the request is sent anyway, and the
    // session id check in handleResponse still applies.
    for (int check = 0; check < _timings.identityChecks; ++check) {
        const ConnectionState &connection = _deps.connection.state();
        if (connection.connectedDeviceId && connection.remoteDeviceName)
            co_return;
        co_await pause(_timings.pollInterval);
        if (!self)
            co_return;
    }
    log(QStringLiteral(
        "Remote identity was not confirmed before transfer request; continuing with session guard."));
}

void TransferNotifier::_cancelAcceptanceTimers()
{
    _acceptanceTimer.stop();
    // disconnect(this) removes the lambdas connected here, so a later start does not stack a
    // second set of handlers on the same timers.
    _acceptanceTimer.disconnect(this);
    _resendTimer.stop();
    _resendTimer.disconnect(this);
}

void TransferNotifier::_startAcceptanceTimeout(const QString &sessionId, bool resend)
{
    _cancelAcceptanceTimers();
    // Cleared on every start so a resend left pending from an earlier wait cannot block the new
    // one.
    _resendInFlight = false;
    // Compares the status, the role and the session id, so a timer left over from an older session
    // does nothing.
    auto stillWaiting = [this, sessionId] {
        return state().status == TransferStateStatus::waitingForAcceptance && state().isSender &&
               state().sessionId == sessionId;
    };
    if (resend) {
        connect(&_resendTimer, &QTimer::timeout, this, [this, sessionId, stillWaiting] {
            // Only one resend is in flight at a time, and nothing is sent once the wait is over.
            if (!stillWaiting() || _resendInFlight)
                return;
            _resendInFlight = true;
            // A coroutine lambda called at once and not awaited; it reports its outcome only by
            // logging and by clearing _resendInFlight.
            [](QPointer<TransferNotifier> self, QString id) -> QCoro::Task<void> {
                QString error;
                try {
                    if (!self->_engine || !self->_outgoingFiles)
                        throw TransferError("Transfer connection is no longer available");
                    auto engine = self->_engine;
                    co_await engine->sendTransferRequest(*self->_outgoingFiles, self->_deps.deviceId.deviceId(), id,
                                                         self->_requestTargetId);
                } catch (const std::exception &e) {
                    error = what(e);
                }
                if (!self)
                    co_return;
                if (error.isEmpty())
                    log(QStringLiteral("Re-sent transfer request ") + id);
                else
                    log(QStringLiteral("Transfer request retry failed: ") + error);
                self->_resendInFlight = false;
            }(this, sessionId);
        });
        _resendTimer.start(_timings.requestResendInterval);
    }
    // On timeout, a sender that still has files, a target and a session closes the socket and
    // resumes automatically instead of failing. Only without that data does it fail.
    connect(&_acceptanceTimer, &QTimer::timeout, this, [this, stillWaiting] {
        _resendTimer.stop();
        if (!stillWaiting())
            return;
        if (_outgoingFiles && _targetDevice && _sessionId) {
            _deps.connection.closeActiveSocket();
            _startAutomaticSenderResume();
            return;
        }
        fail(QStringLiteral("Timed out waiting for the receiver to accept. Start the transfer again."));
    });
    _acceptanceTimer.start(_timings.acceptanceTimeout);
}

void TransferNotifier::handleResponse(const TransferResponse &response)
{
    const TransferStateStatus status = state().status;
    log(QStringLiteral("Received transfer_response (accepted: %1, session: %2). Current status: %3")
            .arg(response.accepted ? QStringLiteral("true") : QStringLiteral("false"),
                 response.sessionId.value_or(QStringLiteral("null")), statusName(status)));
    // The published session id is preferred, and _sessionId covers the time before it is
    // published. A response without a session id is not filtered.
    const std::optional<QString> expected = state().sessionId ? state().sessionId : _sessionId;
    if (response.sessionId && expected && *response.sessionId != *expected) {
        log(QStringLiteral("Ignoring transfer_response for stale session %1 (expected %2)")
                .arg(*response.sessionId, *expected));
        return;
    }
    // An acceptance counts only while waiting for acceptance. A refusal also counts while
    // connecting, because a busy reply can arrive during a resume connect.
    const bool counts = response.accepted ? status == TransferStateStatus::waitingForAcceptance
                                          : status == TransferStateStatus::waitingForAcceptance ||
                                                status == TransferStateStatus::connecting;
    if (!counts) {
        log(QStringLiteral("Ignoring duplicate or stale response while in ") + statusName(status));
        return;
    }
    if (!response.accepted) {
        // During resume the receiver may still hold the broken connection. The flag makes
        // _waitForSecureSession throw, the attempt gives up, and the resume timer tries again
        // later.
        if (response.reason == QLatin1String("receiver_busy") && _resuming && status == TransferStateStatus::connecting) {
            log(QStringLiteral("Receiver still holds the interrupted connection; trying again shortly."));
            _resumeRefusedAsBusy = true;
            return;
        }
        if (response.reason == QLatin1String("receiver_busy"))
            fail(busyReplyText);
        else
            fail(QStringLiteral("Transfer declined by receiver"));
        return;
    }
    _cancelAcceptanceTimers();
    auto engine = _engine;
    // Acceptance needs both the file list and the engine; losing either ends as the
    // expired-request message.
    if (!_outgoingFiles || !engine) {
        fail(QStringLiteral("No pending files to send"));
        return;
    }
    _update([](TransferState &s) {
        s.status = TransferStateStatus::inProgress;
        s.errorMessage.reset();
    });
    _setTransferWakeLock(true);
    // Transfer mode goes on before sendFiles, so the packets that follow go to the transfer
    // stream.
    _deps.connection.setTransferMode(true);
    engine->sendFiles(*_outgoingFiles, response.actions);
}

void TransferNotifier::_onSendError(quint64, const QString &error)
{
    const TransferMode mode = _discovery ? _discovery->transferMode() : TransferMode::wifiDirect;
    // Resume applies only outside Bluetooth mode, to recoverable errors while bytes were flowing,
    // and only when files, a target and a session are known. Every other error fails.
    if (mode != TransferMode::bluetooth && isRecoverableTransferInterruption(error) &&
        state().status == TransferStateStatus::inProgress && _outgoingFiles && _targetDevice && _sessionId) {
        log(QStringLiteral("Transfer interrupted: ") + error);
        _startAutomaticSenderResume();
        return;
    }
    fail(error);
}

void TransferNotifier::_startAutomaticSenderResume()
{
    // The counter is reset only when a resume series begins; further interruptions within the
    // series keep counting.
    if (!_resuming) {
        _resuming = true;
        _resumeAttempts = 0;
    }
    _dropEngines(false);
    _deps.connection.setTransferMode(false);
    _update([](TransferState &s) {
        s.status = TransferStateStatus::connecting;
        s.errorMessage = reconnectingText;
    });
    // The repeating timer retries every resumeInterval, and one attempt also starts at once.
    if (!_resumeTimer.isActive())
        _resumeTimer.start(_timings.resumeInterval);
    _attemptAutomaticSenderResume();
}

QCoro::Task<void> TransferNotifier::_attemptAutomaticSenderResume()
{
    // The in-flight flag keeps timer ticks from overlapping a running attempt, and the other
    // checks stop ticks after fail or complete has cleared the data.
    if (_resumeAttemptInFlight || !_resuming || !_outgoingFiles || !_targetDevice || !_sessionId)
        co_return;
    // Once maxResumeAttempts attempts have started, the next tick fails for good and keeps the
    // partial files.
    if (_resumeAttempts >= _timings.maxResumeAttempts) {
        fail(QStringLiteral(
            "Could not reconnect for five minutes. The partial files were kept; try the transfer again to resume."));
        co_return;
    }
    QPointer<TransferNotifier> self(this);
    _resumeAttemptInFlight = true;
    _resumeRefusedAsBusy = false;
    ++_resumeAttempts;
    DiscoveredDevice device = *_targetDevice;
    // The device is looked up again in discovery because its address may have changed since the
    // interruption.
    if (_discovery) {
        if (auto found = _discovery->findDevice(device.id))
            device = *found;
    }
    SendOptions options;
    options.existingSessionId = _sessionId;
    options.expectedDeviceId = _expectedDeviceId;
    co_await initiateSend(device, *_outgoingFiles, options);
    if (!self)
        co_return;
    // Once the request is out, the resume timer stops and the acceptance timeout takes over. After
    // a failed attempt the timer keeps running.
    if (state().status == TransferStateStatus::waitingForAcceptance)
        _resumeTimer.stop();
    _resumeAttemptInFlight = false;
}

void TransferNotifier::_addSentHistory(const QString &name, qint64 size)
{
    emit fileCompleted(name, size);
    // Each finished file is recorded right away, tagged with the session id and the route label.
    _deps.history.addEntry(HistoryItem::completedNow(name, size, _sendDeviceName, TransferDirection::sent,
                                                     state().sessionId,
                                                     SmartTransferCoordinator::routeLabel(state().activeRoute)));
}

// --- the other routes ----------------------------------------------------------------

QCoro::Task<std::optional<WifiDirectPeer>> TransferNotifier::_findP2PMatch(const DiscoveredDevice &device, int looks)
{
    QPointer<TransferNotifier> self(this);
    // Checks the current peers looks times, pausing only between checks. Example: looks = 1 gives
    // a single check with no pause.
    for (int look = 0; look < looks; ++look) {
        if (_discovery) {
            for (const WifiDirectPeer &peer : _discovery->wifiDirectPeers()) {
                if (p2p::isMatch(peer, device))
                    co_return peer;
            }
        }
        if (look + 1 < looks)
            co_await pause(_timings.p2pMatchInterval);
        if (!self)
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TransferNotifier::_wifiDirectBootstrap(const DiscoveredDevice &device, const QStringList &files,
                                                         std::optional<SmartTransferRoute> fallback)
{
    QPointer<TransferNotifier> self(this);
    log(QStringLiteral("Device might be reachable via P2P. Checking for P2P match..."));
    if (_discovery)
        _discovery->startWifiDirectDiscovery();
    // One immediate check plus p2pMatchLooks further checks.
    const auto match = co_await _findP2PMatch(device, 1 + _timings.p2pMatchLooks);
    if (!self)
        co_return true;
    // On a match the send is run again against a device built from the peer. It keeps the session
    // id and names the original device id as the expected target.
    if (match) {
        log(QStringLiteral("Found P2P match. Upgrading..."));
        SendOptions options;
        options.existingSessionId = _sessionId;
        options.expectedDeviceId = device.id;
        co_await initiateSend(p2p::deviceFromPeer(*match, device), files, options);
        co_return true;
    }
    // Without a match and without an address there is nothing left to try, so it fails with the
    // fallback. Returning false lets initiateSend continue on the LAN address.
    if (device.ip == QLatin1String("0.0.0.0") || device.ip == QLatin1String("Disconnected")) {
        fail(QStringLiteral("Could not find %1 via Wi-Fi Direct.").arg(device.username), fallback);
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> TransferNotifier::_nearbyIpBootstrap(DiscoveredDevice device, QStringList files,
                                                       std::optional<QString> expectedDeviceId)
{
    QPointer<TransferNotifier> self(this);
    log(QStringLiteral("Nearby device found. Initiating Cross-Platform connection..."));
    if (_discovery)
        _discovery->connectToNearby(device);
    // Polls discovery for the device to gain a usable IP, then calls initiateSend again with the
    // same session and expected id.
    for (int look = 0; look < _timings.nearbyIpLooks; ++look) {
        DiscoveredDevice current = device;
        if (_discovery) {
            if (auto found = _discovery->findDevice(device.id))
                current = *found;
        }
        if (SmartTransferCoordinator::hasUsableIp(current)) {
            log(QStringLiteral("Nearby Handshake success. IP: ") + current.ip);
            SendOptions options;
            options.existingSessionId = _sessionId;
            options.expectedDeviceId = expectedDeviceId;
            co_await initiateSend(current, files, options);
            co_return;
        }
        co_await pause(_timings.nearbyIpInterval);
        if (!self)
            co_return;
    }
    // Running out of polls throws; the calling initiateSend turns this into a failure.
    throw TransferError("Failed to establish IP connection with Nearby device.");
}

QCoro::Task<void> TransferNotifier::_wifiDirectConnection(DiscoveredDevice device)
{
    QPointer<TransferNotifier> self(this);
    log(QStringLiteral("P2P device with 0.0.0.0 IP. Initiating P2P connection ritual..."));
    QString lastError;
    bool linked = false;
    // Up to five connect attempts, each failure followed by p2pRetryPause.
    for (int attempt = 1; attempt <= 5 && !linked; ++attempt) {
        if (attempt > 1)
            log(QStringLiteral("P2P Retry attempt %1...").arg(attempt));
        try {
            if (!_discovery)
                throw TransferError("Wi-Fi Direct is not available on this device");
            co_await _discovery->connectToP2P(device);
            linked = true;
        } catch (const std::exception &e) {
            lastError = what(e);
        }
        if (!self)
            co_return;
        if (!linked) {
            log(QStringLiteral("P2P Connect Attempt %1 failed: %2. Retrying in 500ms...").arg(attempt).arg(lastError));
            co_await pause(_timings.p2pRetryPause);
            if (!self)
                co_return;
        }
    }
    if (!linked)
        throw TransferError(("P2P Connection failed after retries: " + lastError).toStdString());
    log(QStringLiteral("Phase 2 - Waiting for TCP connection (Server/Client Handshake)..."));
    // After the link is up, the TCP connection comes from the peer's side, so this polls for it up
    // to p2pTcpChecks times, then waits for the secure session and identity.
    for (int check = 1; check <= _timings.p2pTcpChecks; ++check) {
        if (_deps.connection.state().status == ConnectionStatus::connected) {
            log(QStringLiteral("P2P Ritual SUCCESS - TCP established."));
            co_await _waitForSecureSession();
            co_await _waitForRemoteIdentity();
            co_return;
        }
        // Logs only at checks 1, 26 and 51, so a long wait does not log on every poll.
        if (check == 1 || check == 26 || check == 51)
            log(QStringLiteral("Still waiting for TCP connection... (P2P State: %1, TCP Status: %2)")
                    .arg(_discovery ? _discovery->wifiDirectStatus() : QStringLiteral("unavailable"))
                    .arg(int(_deps.connection.state().status)));
        co_await pause(_timings.p2pTcpInterval);
        // A destroyed notifier ends the wait quietly; initiateSend checks the guard afterwards.
        if (!self)
            co_return;
    }
    log(QStringLiteral("P2P connection TIMED OUT at TCP Handshake phase."));
    throw TransferError("Connection failed. Tip: Check if P2P Accept dialog was clicked on BOTH devices.");
}

QCoro::Task<void> TransferNotifier::initiateBluetoothSend(DiscoveredDevice device, QStringList files)
{
    QPointer<TransferNotifier> self(this);
    if (_isBusyWithOutgoingTransfer()) {
        log(QStringLiteral("Ignoring Nearby send request because another transfer is active."));
        _update([](TransferState &s) { s.errorMessage = QString::fromLatin1(busyMessage); });
        co_return;
    }
    _outgoingFiles = files;
    // Keeps the session id initiateSend already set, so a Nearby send continues the same session.
    const QString sessionId = _sessionId.value_or(createUuidV4());
    _sessionId = sessionId;
    const QString endpoint = device.nearbyEndpointId.value_or(device.id);
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::connecting;
        s.isSender = true;
        s.errorMessage.reset();
        s.sessionId = sessionId;
        s.activeRoute = Route::nearby;
        s.suggestedFallbackRoute.reset();
    });
    QString error;
    try {
        auto connected = [this, &endpoint] {
            return _discovery && _discovery->connectedNearbyEndpoint() == endpoint;
        };
        if (!connected()) {
            if (_discovery)
                _discovery->connectToNearby(device);
            // Polls up to nearbyConnectChecks times for discovery to report this endpoint as
            // connected.
            for (int check = 0; check < _timings.nearbyConnectChecks && !connected(); ++check) {
                co_await pause(_timings.nearbyConnectInterval);
                if (!self)
                    co_return;
            }
            if (!connected())
                throw TransferError("Failed to establish Bluetooth connection.");
        }
        // A connected endpoint would carry the transfer as Nearby payloads; this edition
        // has no Nearby payload channel to put the engine on.
        throw TransferError("Nearby payload transfer is not available on this device.");
    } catch (const std::exception &e) {
        error = what(e);
    }
    // Every error here, including the connection timeout, ends in fail.
    if (self && !error.isEmpty())
        fail(error);
}

void TransferNotifier::prepareForBluetoothTransfer(const QString &endpointId)
{
    // Only a Nearby peer connecting starts this; this edition reports none.
    log(QStringLiteral("Preparing to receive via Bluetooth from ") + endpointId);
    reset();
    // Each incoming Nearby connection starts a new session id after the reset.
    const QString sessionId = createUuidV4();
    _sessionId = sessionId;
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::connecting;
        s.sessionId = sessionId;
        s.activeRoute = Route::nearby;
    });
}

QCoro::Task<void> TransferNotifier::initiateFtpConnection(DiscoveredDevice device)
{
    QPointer<TransferNotifier> self(this);
    // Reuses a session id kept by fail when it offered this fallback.
    const QString sessionId = _sessionId.value_or(createUuidV4());
    _sessionId = sessionId;
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::connecting;
        s.sessionId = sessionId;
        s.activeRoute = Route::ftp;
        s.suggestedFallbackRoute.reset();
    });
    QString error;
    try {
        const QString host = co_await establishP2PConnection(device);
        if (!self)
            co_return;
        // The notifier returns to idle: the FTP browser carries the transfer, and this class only
        // hands over the resolved address.
        _update([](TransferState &s) {
            s.status = TransferStateStatus::idle;
            s.isSender = false;
            s.activeRoute = Route::ftp;
            s.suggestedFallbackRoute.reset();
        });
        QVariantMap arguments;
        arguments[QStringLiteral("host")] = host;
        // Missing FTP details fall back to port 2121 and empty credentials.
        arguments[QStringLiteral("port")] = device.ftpPort.value_or(2121);
        arguments[QStringLiteral("user")] = device.ftpUser.value_or(QString());
        arguments[QStringLiteral("pass")] = device.ftpPass.value_or(QString());
        emit ftpBrowserRequested(arguments);
    } catch (const std::exception &e) {
        error = what(e);
    }
    if (self && !error.isEmpty())
        fail(QStringLiteral("FTP Connection failed: ") + error);
}

QCoro::Task<QString> TransferNotifier::establishP2PConnection(DiscoveredDevice device)
{
    QPointer<TransferNotifier> self(this);
    log(QStringLiteral("establishP2PConnection for ") + device.username);
    // A device with a usable IP needs no Wi-Fi Direct link; its address is returned as is.
    if (SmartTransferCoordinator::hasUsableIp(device))
        co_return device.ip;
    if (_discovery)
        _discovery->startWifiDirectDiscovery();
    const auto match = co_await _findP2PMatch(device, 1 + _timings.p2pMatchLooks);
    if (!match)
        throw TransferError(("Could not find " + device.username + " via Wi-Fi Direct. Ensure both are in Wi-Fi "
                                                                  "Direct mode.")
                                .toStdString());
    const DiscoveredDevice peerDevice = p2p::deviceFromPeer(*match, device);
    QString lastError;
    // Up to five link attempts. After a successful link it polls up to p2pIpChecks times for the
    // peer's address, and a timeout there throws without retrying the link.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        bool linked = false;
        try {
            if (!_discovery)
                throw TransferError("Wi-Fi Direct is not available on this device");
            co_await _discovery->connectToP2P(peerDevice);
            linked = true;
        } catch (const std::exception &e) {
            lastError = what(e);
        }
        // This Task must return a value or throw, so a destroyed notifier throws a cancellation
        // instead of returning.
        if (!self)
            throw TransferError("Transfer cancelled");
        if (linked) {
            for (int check = 0; check < _timings.p2pIpChecks; ++check) {
                if (auto address = _discovery->wifiDirectPeerAddress())
                    co_return *address;
                co_await pause(_timings.p2pIpInterval);
                if (!self)
                    throw TransferError("Transfer cancelled");
            }
            throw TransferError("Wi-Fi Direct established but IP resolution timed out.");
        }
        co_await pause(_timings.p2pRetryPause);
    }
    throw TransferError(("Wi-Fi Direct connection failed: " + lastError).toStdString());
}

// --- receiving -----------------------------------------------------------------------

bool TransferNotifier::isWaitingForContinuationConnection() const
{
    // True while a finished batch leaves the receiver expecting the next one, with the operation
    // id and folder saved by acceptTransfer.
    return !state().isSender && _hasMoreBatches && _continuationOperationId && _continuationFolder;
}

bool TransferNotifier::_shouldIgnoreIncomingSession(const QString &id) const
{
    // Settled sessions were already accepted or declined, so repeated requests for them are
    // dropped.
    if (std::find(_settledSessions.begin(), _settledSessions.end(), id) != _settledSessions.end())
        return true;
    const TransferState &s = state();
    // The sender's resend timer repeats requests; one for the session this receiver is already
    // handling is a duplicate.
    return !s.isSender && s.sessionId == id &&
           (s.status == TransferStateStatus::waitingForAcceptance || s.status == TransferStateStatus::conflictsFound ||
            s.status == TransferStateStatus::inProgress);
}

bool TransferNotifier::_isBusyWithDifferentSession(const QString &id) const
{
    // Any active transfer under another session id makes the receiver busy.
    return state().isActive() && state().sessionId && *state().sessionId != id;
}

void TransferNotifier::_settle(const QString &sessionId)
{
    // Duplicates are ignored and the list is first-in-first-out: the 65th settled id evicts the
    // oldest.
    if (std::find(_settledSessions.begin(), _settledSessions.end(), sessionId) != _settledSessions.end())
        return;
    _settledSessions.push_back(sessionId);
    while (_settledSessions.size() > settledSessionLimit)
        _settledSessions.pop_front();
}

std::optional<QString> TransferNotifier::_incomingSenderKey() const
{
    // The sender id named in the request is preferred over the connection's id. It keys resume
    // records and is handed to receiveFiles.
    if (_requestSenderDeviceId && !_requestSenderDeviceId->isEmpty())
        return _requestSenderDeviceId;
    return _deps.connection.state().connectedDeviceId;
}

bool TransferNotifier::_isTrustedAutoAcceptEnabled(const std::optional<QString> &senderDeviceId) const
{
    const ConnectionState &connection = _deps.connection.state();
    // The id from the request, or else the connection's id; with neither, nothing is trusted.
    const QString id = senderDeviceId && !senderDeviceId->isEmpty() ? *senderDeviceId
                                                                    : connection.connectedDeviceId.value_or(QString());
    if (id.isEmpty())
        return false;
    // Only a peer that proved its identity on this connection speaks for a trusted id.
    if (!connection.isPaired || !connection.isIdentityVerified || connection.connectedDeviceId != id)
        return false;
    const auto trusted = _deps.trustedDevices.getDevice(id);
    return trusted && trusted->isAutoAccept;
}

void TransferNotifier::handleIncomingRequest(const IncomingTransferRequest &request)
{
    // A request without a session id gets a fresh one, so it never matches a duplicate or a
    // resume.
    const QString sessionId = request.sessionId.value_or(createUuidV4());
    // A continuation must carry the saved operation id, a folder must be known, and the sender
    // must match the saved sender when one was recorded.
    const bool continuation = request.isContinuation && request.operationId && _continuationOperationId &&
                              *request.operationId == *_continuationOperationId && _continuationFolder &&
                              (!_continuationSenderId || request.senderDeviceId == _continuationSenderId);
    // A resume is the same session id arriving after _onReceiveError kept the receive folder.
    const bool resume = _awaitingResume && !state().isSender && _sessionId == sessionId && _resumeFolder;

    // Resume requests skip the duplicate check, since they reuse a session this receiver already
    // knows.
    if (!resume && _shouldIgnoreIncomingSession(sessionId)) {
        log(QStringLiteral("Ignoring duplicate transfer_request for ") + sessionId);
        return;
    }
    if (!continuation && _isBusyWithDifferentSession(sessionId)) {
        log(QStringLiteral("Rejecting transfer_request for %1 because another transfer is active.").arg(sessionId));
        json busy;
        busy["type"] = "transfer_response";
        busy["session_id"] = sessionId.toStdString();
        busy["accepted"] = false;
        busy["reason"] = "receiver_busy";
        // The refusal is sent by a coroutine that is not awaited; a send error is only logged, and
        // the current transfer carries on.
        [](ConnectionNotifier &connection, json message) -> QCoro::Task<void> {
            try {
                co_await connection.sendJson(message);
            } catch (const std::exception &e) {
                log(QStringLiteral("Could not send the busy answer: ") + what(e));
            }
        }(_deps.connection, busy);
        return;
    }
    if (request.targetDeviceId) {
        const QString own = _deps.deviceId.deviceId();
        const QString &target = *request.targetDeviceId;
        // Either id may be a prefix of the other. Example: an own id "abcd1234" accepts the target
        // "abcd".
        if (!(target == own || target.startsWith(own) || own.startsWith(target))) {
            const QString text =
                QStringLiteral("Transfer rejected: Device ID mismatch (Target: %1, My ID: %2)").arg(target, own);
            log(text);
            json mismatch;
            mismatch["type"] = "transfer_response";
            mismatch["session_id"] = sessionId.toStdString();
            mismatch["accepted"] = false;
            mismatch["reason"] = "target_device_id_mismatch";
            [](ConnectionNotifier &connection, json message) -> QCoro::Task<void> {
                try {
                    co_await connection.sendJson(message);
                } catch (const std::exception &e) {
                    log(QStringLiteral("Could not send the mismatch answer: ") + what(e));
                }
            }(_deps.connection, mismatch);
            // A mismatch refuses the peer and also fails the local state with the same text.
            fail(text);
            return;
        }
    }
    auto engine = _makeEngine(false);
    // Without a socket and stream the request is dropped with no answer.
    if (!engine)
        return;
    _sessionId = sessionId;
    _operationId = request.operationId;
    _hasMoreBatches = request.hasMoreBatches;
    _requestSenderDeviceId = request.senderDeviceId;
    if (resume)
        _awaitingResume = false;
    _engine = engine;

    // Resumes, continuations and trusted auto-accept devices are accepted without asking, but only
    // on an already paired connection.
    bool autoAccept = resume || continuation || _isTrustedAutoAcceptEnabled(request.senderDeviceId);
    if (autoAccept && !_deps.connection.isPaired()) {
        // Accepting confirms the pairing; that stays the user's decision on a connection
        // that is not already paired.
        log(QStringLiteral("Connection is not paired; asking the user instead of accepting automatically."));
        autoAccept = false;
    }
    _update([&](TransferState &s) {
        s.status = TransferStateStatus::waitingForAcceptance;
        s.sessionId = sessionId;
        s.activeRoute = Route::lanTcp;
        s.isSender = false;
        // The request's file list is shared read-only with observers and reused by the conflict
        // and resume checks.
        s.pendingFiles = std::make_shared<const json>(request.files);
        s.isAutoAccepting = autoAccept;
    });
    if (!autoAccept)
        return;
    if (resume)
        acceptTransfer(*_resumeFolder, _resumeActions, true);
    else if (continuation)
        acceptTransfer(*_continuationFolder);
    else
        _acceptTrustedIncomingTransfer(sessionId);
}

QCoro::Task<void> TransferNotifier::_acceptTrustedIncomingTransfer(QString sessionId)
{
    QPointer<TransferNotifier> self(this);
    // Yielding once lets handleIncomingRequest return and publish its state. The checks below then
    // drop the accept if the user, a decline or a new request has changed things meanwhile.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const TransferState &s = state();
    if (s.sessionId != sessionId || s.status != TransferStateStatus::waitingForAcceptance || s.isSender ||
        !s.isAutoAccepting)
        co_return;
    const QString path = _deps.downloadPath.path();
    // An empty or blank download path is reported as missing storage permission.
    if (path.trimmed().isEmpty()) {
        fail(QStringLiteral("Storage permission is required to save incoming files."));
        co_return;
    }
    log(QStringLiteral("Auto-accepting trusted device transfer for ") + sessionId);
    json actions = json::object();
    if (s.pendingFiles) {
        // Files whose base name already exists in the folder are marked skip, keyed by the name
        // sent, so an automatic accept never stops for conflicts or overwrites.
        for (const json &entry : *s.pendingFiles) {
            const auto name = entry.is_object() ? entryName(entry) : std::nullopt;
            const auto base = name ? transfer::safeBaseName(*name) : std::nullopt;
            if (base && QFileInfo(path + QLatin1Char('/') + *base).isFile())
                actions[name->toStdString()] = json{{"action", "skip"}};
        }
    }
    co_await acceptTransfer(path, actions);
}

QStringList TransferNotifier::_findConflictingFiles(const QString &folder, const json &files) const
{
    QStringList conflicts;
    for (const json &entry : files) {
        const auto name = entry.is_object() ? entryName(entry) : std::nullopt;
        const auto base = name ? transfer::safeBaseName(*name) : std::nullopt;
        // Reports base names, not the names sent, for display in conflictsFound.
        if (base && QFileInfo(folder + QLatin1Char('/') + *base).isFile())
            conflicts.append(*base);
    }
    return conflicts;
}

std::optional<json> TransferNotifier::_mergeResumeActions(const QString &folder, std::optional<json> fileActions,
                                                          bool resumePreviousTransfer) const
{
    const auto &pending = state().pendingFiles;
    // With no pending list the given actions pass through unchanged.
    if (!pending || pending->empty())
        return fileActions;
    json merged = fileActions && fileActions->is_object() ? *fileActions : json::object();
    const auto sender = _incomingSenderKey();
    for (const json &entry : *pending) {
        if (!entry.is_object())
            continue;
        const auto name = entryName(entry);
        const auto size = entry.find("size");
        // Entries need an object, a name, an integer size of at least 1, and a usable base name;
        // others keep whatever action they already had.
        if (!name || size == entry.end() || !size->is_number_integer() || size->get<qint64>() < 1)
            continue;
        const auto base = transfer::safeBaseName(*name);
        if (!base)
            continue;
        const std::string key = name->toStdString();
        // A skip the user or the auto-accept chose is never replaced by a resume.
        if (merged.contains(key) && transfer::isSkipAction(merged[key]))
            continue;
        const qint64 fileSize = size->get<qint64>();
        const QFileInfo finished(folder + QLatin1Char('/') + *base);
        // When resuming, a file already complete at full size is skipped.
        if (resumePreviousTransfer && finished.isFile() && finished.size() == fileSize) {
            merged[key] = "skip";
            continue;
        }
        const QString partialPath = folder + QLatin1Char('/') + *base + QStringLiteral(".partial");
        const QFileInfo partial(partialPath);
        // A partial file counts only if it is shorter than the full size and its resume record
        // matches size, modification time and sender. Example: size 1000 with a 400-byte partial
        // resumes at offset 400.
        if (partial.isFile() && partial.size() > 0 && partial.size() < fileSize &&
            ResumeRecord::read(partialPath) == ResumeRecord{fileSize, modifiedMillisOf(entry), sender})
            merged[key] = json{{"action", "resume"}, {"offset", partial.size()}};
    }
    // An empty result is sent as no actions at all.
    if (merged.empty())
        return std::nullopt;
    return merged;
}

QCoro::Task<void> TransferNotifier::acceptTransfer(QString savePath, std::optional<json> fileActions,
                                                   bool resumePreviousTransfer)
{
    // Arguments are moved into the inner coroutine, which does the work.
    return _acceptTransfer(std::move(savePath), std::move(fileActions), resumePreviousTransfer);
}

QCoro::Task<void> TransferNotifier::_acceptTransfer(QString savePath, std::optional<json> fileActions,
                                                    bool resumePreviousTransfer)
{
    QPointer<TransferNotifier> self(this);
    QElapsedTimer clock;
    clock.start();
    // Logs each milestone with the milliseconds since the start.
    auto step = [&clock](const char *name) {
        log(QStringLiteral("acceptTransfer %1 (%2ms)").arg(QLatin1String(name)).arg(clock.elapsed()));
    };
    // Accepting without an engine means the request has gone; the user sees the expired text.
    if (!_engine) {
        log(QStringLiteral("Warning - acceptTransfer called but service is null"));
        fail(expiredText);
        co_return;
    }
    step("started");
    step("permission ready");
    QString failure;
    bool timedOut = false;
    try {
        // May return a different folder than the one asked for; resume and continuation keep the
        // folder actually used.
        const QString folder = _deps.downloadPath.ensureAvailablePath(savePath);
        step("receive directory ready");
        _resumeFolder = folder;
        // The operation id and sender are saved only when more batches follow, for the
        // continuation check in handleIncomingRequest.
        if (_hasMoreBatches && _operationId) {
            _continuationOperationId = _operationId;
            _continuationSenderId = _deps.connection.state().connectedDeviceId;
            _continuationFolder = folder;
        }
        // A resumed transfer already knows what the user chose; the files that arrived
        // before the break are not conflicts.
        if (!fileActions && !resumePreviousTransfer && state().pendingFiles) {
            const QStringList conflicts = _findConflictingFiles(folder, *state().pendingFiles);
            step("conflict check complete");
            // With conflicts the state moves to conflictsFound and the method returns; a later
            // call with file actions skips this check.
            if (!conflicts.isEmpty()) {
                log(QStringLiteral("Conflicts found: [%1]").arg(conflicts.join(QStringLiteral(", "))));
                _update([&](TransferState &s) {
                    s.status = TransferStateStatus::conflictsFound;
                    s.conflictingFiles = conflicts;
                });
                co_return;
            }
        }
        const std::optional<json> merged = _mergeResumeActions(folder, fileActions, resumePreviousTransfer);
        _resumeActions = merged;
        // The same actions are kept for a resume and for re-sending the acceptance.
        _acceptedActions = merged;
        const QString sessionId = state().sessionId.value_or(_sessionId.value_or(QString()));
        _acceptedSessionId = sessionId;
        _update([](TransferState &s) {
            s.status = TransferStateStatus::inProgress;
            s.errorMessage.reset();
            s.conflictingFiles.reset();
            s.isAutoAccepting = false;
        });
        _setTransferWakeLock(true);
        _cancelAcceptanceTimers();

        // An unpaired connection confirms pairing first, within pairingLimit; a pairing that is
        // not ready yet fails at once.
        if (!_deps.connection.isPaired()) {
            if (!_deps.connection.canRegisterTrustedDevice()) {
                fail(QStringLiteral("Secure pairing is not ready yet. Wait until the pairing code appears, then try "
                                    "again."));
                co_return;
            }
            co_await awaitWithin(_deps.connection.confirmPairing(), _timings.pairingLimit,
                                 QStringLiteral("Pairing confirmation"));
            if (!self)
                co_return;
        }
        step("pairing ready");
        auto engine = _engine;
        if (!engine)
            throw TransferError(expiredText.toStdString());
        try {
            // The session hands its packets to the paused transfer stream from now on, so
            // a header that follows the answer at once is never read as a control message.
            _deps.connection.setTransferMode(true);
            co_await awaitWithin(engine->sendTransferResponse(true, sessionId, merged), _timings.responseLimit,
                                 QStringLiteral("Sending the acceptance"));
            if (!self)
                co_return;
            step("accept response sent");
            // The session is settled only after the acceptance is out, so later repeats of the
            // request are ignored.
            _settle(sessionId);
            engine->receiveFiles(folder, _incomingSenderKey());
            step("receive started");
        } catch (const std::exception &e) {
            // Transfer mode is undone on failure, then the error goes to the outer handlers.
            if (self)
                _deps.connection.setTransferMode(false);
            throw;
        }
    } catch (const TimeoutError &e) {
        failure = what(e);
        timedOut = true;
    } catch (const std::exception &e) {
        failure = what(e);
    }
    if (!self || failure.isEmpty())
        co_return;
    fail(timedOut ? QStringLiteral("Accept transfer timed out: ") + failure : failure);
}

QCoro::Task<void> TransferNotifier::declineTransfer()
{
    QPointer<TransferNotifier> self(this);
    // Settling first keeps the sender's resent requests from raising the prompt again.
    const std::optional<QString> sessionId = state().sessionId ? state().sessionId : _sessionId;
    if (sessionId)
        _settle(*sessionId);
    _cancelAcceptanceTimers();
    auto engine = _engine;
    if (!engine)
        co_return;
    try {
        co_await engine->sendTransferResponse(false, sessionId.value_or(QString()));
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not send the decline: ") + what(e));
    }
    // The state resets even when the refusal could not be sent, but not when no engine existed.
    if (self)
        reset();
}

QCoro::Task<bool> TransferNotifier::_resendAcceptedResponse(QString sessionId)
{
    QPointer<TransferNotifier> self(this);
    auto engine = _engine;
    // Only the session already accepted is answered again, with the same actions.
    if (!_acceptedSessionId || sessionId != *_acceptedSessionId || !engine)
        co_return false;
    try {
        co_await engine->sendTransferResponse(true, sessionId, _acceptedActions);
        log(QStringLiteral("Re-sent acceptance for ") + sessionId);
        co_return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not re-send acceptance: ") + what(e));
    }
    co_return false;
}

void TransferNotifier::_onReceiveError(quint64, const QString &error)
{
    const TransferMode mode = _discovery ? _discovery->transferMode() : TransferMode::wifiDirect;
    // The receiver keeps its folder and session, drops the engine and waits in connecting. A
    // request with the same session id is then taken as a resume.
    if (mode != TransferMode::bluetooth && isRecoverableTransferInterruption(error) &&
        state().status == TransferStateStatus::inProgress && _resumeFolder && _sessionId) {
        log(QStringLiteral("Reception interrupted: ") + error);
        _dropEngines(false);
        const QString id = *_sessionId;
        // Removed from the settled list so the session is no longer treated as finished.
        _settledSessions.erase(std::remove(_settledSessions.begin(), _settledSessions.end(), id),
                               _settledSessions.end());
        _awaitingResume = true;
        _deps.connection.setTransferMode(false);
        _update([](TransferState &s) {
            s.status = TransferStateStatus::connecting;
            s.errorMessage = waitingToResumeText;
        });
        return;
    }
    fail(error);
}

void TransferNotifier::_addReceivedHistory(const QString &name, qint64 size)
{
    emit fileCompleted(name, size);
    const ConnectionState &connection = _deps.connection.state();
    QString deviceName = QStringLiteral("Unknown Device");
    // The label prefers the sender id from the request, then the remote name, then the connected
    // id.
    if (_requestSenderDeviceId && !_requestSenderDeviceId->isEmpty())
        deviceName = *_requestSenderDeviceId;
    else if (connection.remoteDeviceName)
        deviceName = *connection.remoteDeviceName;
    else if (connection.connectedDeviceId)
        deviceName = *connection.connectedDeviceId;
    std::optional<QString> path;
    const auto base = transfer::safeBaseName(name);
    // A saved path is recorded only when the receive folder and a usable base name are both known.
    if (_resumeFolder && base)
        path = *_resumeFolder + QLatin1Char('/') + *base;
    _deps.history.addEntry(HistoryItem::completedNow(name, size, deviceName, TransferDirection::received,
                                                     state().sessionId,
                                                     SmartTransferCoordinator::routeLabel(state().activeRoute), path));
}

} // namespace tarnquill
