/*
 * Declares the transfer controller, which publishes each send and receive outcome as a
 * TransferState that screens read and that is replaced whole through _update. The controller
 * reaches its collaborators through Dependencies and takes every wait and retry count from
 * TransferTimings. It learns of incoming requests, responses and remote session resets through the
 * TransferControl overrides. Sender memory and receiver memory live in private fields apart from
 * the published state, so retries, resumes and continuation batches can track their progress
 * without exposing it to screens.
 */
#pragma once

#include "core/state_holder.h"
#include "features/discovery/logic/discovered_device.h"
#include "features/transfer/logic/smart_transfer_coordinator.h"
#include "features/transfer/logic/transfer_control.h"
#include "features/transfer/logic/transfer_discovery.h"
#include "features/transfer/logic/transfer_progress.h"
#include "features/transfer/logic/transfer_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarnquill {

class ConnectionNotifier;
class DeviceIdNotifier;
class DownloadPathNotifier;
class HistoryNotifier;
class TrustedDevicesNotifier;
class WakeLock;

// What every transfer screen watches. Replaced whole on every change.
struct TransferState
{
    // Starts idle, so a fresh controller reports no transfer until a send or an incoming request
    // changes it.
    TransferStateStatus status = TransferStateStatus::idle;
    std::optional<TransferProgress> progress;
    std::optional<QString> errorMessage;
    // Shared, not copied: the state is replaced on every progress report, and an offer can
    // list thousands of files.
    std::shared_ptr<const nlohmann::ordered_json> pendingFiles;
    std::optional<QStringList> conflictingFiles;
    bool isSender = false;
    int failureCount = 0;
    // A route the failure message can offer instead, set through fail's second argument; it stays
    // empty when fail is called without one.
    std::optional<SmartTransferRoute> suggestedFallbackRoute;
    std::optional<QString> sessionId;
    std::optional<SmartTransferRoute> activeRoute;
    bool isAutoAccepting = false;

    bool isActive() const;
};

// The waits and limits of a transfer. Tests shorten them; the app uses these.
struct TransferTimings
{
    using ms = std::chrono::milliseconds;
    // A default-constructed TransferTimings carries these values, and the constructor's `timings =
    // {}` argument yields exactly this set.
    ms acceptanceTimeout{45000};
    ms requestResendInterval{5000};
    ms resumeInterval{3000};
    int maxResumeAttempts = 100;
    ms pollInterval{100};
    // Check counts pair with an interval. For example, 75 p2pTcpChecks at 200 ms each come to 15 s
    // in all, and 50 p2pIpChecks at 200 ms come to 10 s.
    int secureSessionChecks = 50;
    int identityChecks = 30;
    ms attemptPause{350};
    ms discoveryRestartDelay{600};
    ms ackTimeout{300000};
    ms folderLimit{5000};
    ms conflictCheckLimit{10000};
    ms pairingLimit{10000};
    ms responseLimit{8000};
    ms p2pMatchInterval{200};
    int p2pMatchLooks = 20;
    ms nearbyIpInterval{1000};
    int nearbyIpLooks = 20;
    ms p2pRetryPause{500};
    ms p2pTcpInterval{200};
    int p2pTcpChecks = 75;
    ms p2pIpInterval{200};
    int p2pIpChecks = 50;
    ms nearbyConnectInterval{500};
    int nearbyConnectChecks = 30;
};

// The one transfer controller: sends (route plan, connection, request, acceptance wait,
// streaming, automatic resume) and receives (screening, acceptance, reception, waiting for
// a resume), and publishes the outcome as a TransferState.
class TransferNotifier : public Notifier<TransferState>, public TransferControl
{
    Q_OBJECT
public:
    // A constexpr char array, so it needs no QString at startup and can be wrapped in
    // QLatin1String where a message is compared or shown.
    static constexpr char busyMessage[] = "A transfer is already in progress. Try again after it finishes.";

    // The five collaborators are references, so the notifier owns none of them, and each must
    // outlive it. Only the wake lock is held with shared ownership.
    struct Dependencies
    {
        ConnectionNotifier &connection;
        DeviceIdNotifier &deviceId;
        TrustedDevicesNotifier &trustedDevices;
        HistoryNotifier &history;
        DownloadPathNotifier &downloadPath;
        std::shared_ptr<WakeLock> wakeLock;
    };

    struct SendOptions
    {
        std::optional<QString> existingSessionId;
        std::optional<QString> expectedDeviceId;
        // A coroutine factory: each call produces a new task, so storing the function does not
        // start any cleanup.
        std::function<QCoro::Task<void>()> onCleanup;
    };

    // Leaving out the timings gives the defaults above; tests pass shorter ones.
    explicit TransferNotifier(Dependencies dependencies, TransferTimings timings = {}, QObject *parent = nullptr);
    ~TransferNotifier() override;

    // Discovery, once there is one; without it the mode is Wi-Fi Direct and no device list
    // is consulted.
    void setDiscovery(TransferDiscovery *discovery) { _discovery = discovery; }

    // --- sending
    QCoro::Task<void> initiateSend(DiscoveredDevice device, QStringList files, SendOptions options = {});
    void cancelTransfer();
    void fail(const QString &message, std::optional<SmartTransferRoute> suggestedFallbackRoute = std::nullopt);
    QCoro::Task<void> initiateFtpConnection(DiscoveredDevice device);
    QCoro::Task<QString> establishP2PConnection(DiscoveredDevice device);
    QCoro::Task<void> initiateBluetoothSend(DiscoveredDevice device, QStringList files);
    void prepareForBluetoothTransfer(const QString &endpointId);
    void beginOutgoingPreparation();
    void cancelOutgoingPreparation();
    QCoro::Task<void> waitForPendingSenderCleanup();

    // --- receiving
    QCoro::Task<void> acceptTransfer(QString savePath, std::optional<nlohmann::ordered_json> fileActions = std::nullopt,
                                     bool resumePreviousTransfer = false);
    QCoro::Task<void> declineTransfer();

    // --- both
    void complete(const QString &path);
    void updateProgress(const TransferProgress &progress);
    void reset();

    // TransferControl
    TransferStateStatus transferStatus() const override { return state().status; }
    bool isWaitingForContinuationConnection() const override;
    void handleIncomingRequest(const IncomingTransferRequest &request) override;
    void handleResponse(const TransferResponse &response) override;
    void handleRemoteSessionReset() override;

    // Static, so screens can turn an engine error into display text without holding a controller.
    static QString friendlyTransferError(const QString &message);
    static bool isRecoverableTransferInterruption(const QString &error);

signals:
    // The FTP route resolved an address: the window opens the FTP explorer with
    // host, port, user and pass.
    void ftpBrowserRequested(const QVariantMap &arguments);
    void senderCleanupIdle();
    // One file arrived whole (or, sending, was acknowledged or skipped with size 0).
    void fileCompleted(const QString &name, qint64 size);

private:
    // Copies the current state, lets the callback edit the copy, then publishes it in a single
    // setState call. Screens therefore never observe a half-applied change, and unchanged fields
    // carry over untouched.
    template <typename Change> void _update(Change &&change)
    {
        TransferState next = state();
        change(next);
        setState(std::move(next));
    }

    bool _isBusyWithOutgoingTransfer() const;
    QCoro::Task<void> _connectAndWaitForProtocol(QString ip, quint16 port);
    QCoro::Task<void> _waitForSecureSession();
    QCoro::Task<void> _waitForRemoteIdentity();
    QCoro::Task<bool> _wifiDirectBootstrap(const DiscoveredDevice &device, const QStringList &files,
                                           std::optional<SmartTransferRoute> fallback);
    QCoro::Task<std::optional<WifiDirectPeer>> _findP2PMatch(const DiscoveredDevice &device, int looks);
    QCoro::Task<void> _nearbyIpBootstrap(DiscoveredDevice device, QStringList files,
                                         std::optional<QString> expectedDeviceId);
    QCoro::Task<void> _wifiDirectConnection(DiscoveredDevice device);
    std::shared_ptr<TransferService> _makeEngine(bool sending);
    void _startAcceptanceTimeout(const QString &sessionId, bool resend);
    void _cancelAcceptanceTimers();
    void _onSendError(quint64 engine, const QString &error);
    void _startAutomaticSenderResume();
    QCoro::Task<void> _attemptAutomaticSenderResume();
    void _clearResumeState();
    void _cleanupSenderTemporaryFiles();
    QCoro::Task<void> _runCleanups();
    void _setTransferWakeLock(bool on);
    void _restartDiscoveryAfterTransfer();
    void _dropEngines(bool cancel);
    void _addSentHistory(const QString &name, qint64 size);

    bool _shouldIgnoreIncomingSession(const QString &id) const;
    bool _isBusyWithDifferentSession(const QString &id) const;
    bool _isTrustedAutoAcceptEnabled(const std::optional<QString> &senderDeviceId) const;
    QCoro::Task<void> _acceptTrustedIncomingTransfer(QString sessionId);
    QCoro::Task<void> _acceptTransfer(QString savePath, std::optional<nlohmann::ordered_json> fileActions,
                                      bool resumePreviousTransfer);
    std::optional<nlohmann::ordered_json> _mergeResumeActions(const QString &folder,
                                                              std::optional<nlohmann::ordered_json> fileActions,
                                                              bool resumePreviousTransfer) const;
    QStringList _findConflictingFiles(const QString &folder, const nlohmann::ordered_json &files) const;
    QCoro::Task<bool> _resendAcceptedResponse(QString sessionId);
    void _onReceiveError(quint64 engine, const QString &error);
    void _addReceivedHistory(const QString &name, qint64 size);
    void _settle(const QString &sessionId);
    std::optional<QString> _incomingSenderKey() const;

    Dependencies _deps;
    TransferTimings _timings;
    TransferDiscovery *_discovery = nullptr;
    // A QPointer becomes null once this object is destroyed. A coroutine resuming after a co_await
    // can check it before it touches any member.
    QPointer<TransferNotifier> _self{this};

    // the current engine; callbacks of an engine that is no longer current are ignored
    std::shared_ptr<TransferService> _engine;
    // Paired with _engine. Callbacks such as _onSendError and _onReceiveError receive an engine
    // number, which they can compare with this counter to tell whether they come from the current
    // engine.
    quint64 _engineGeneration = 0;

    // sender memory
    std::optional<QStringList> _outgoingFiles;
    std::optional<QString> _sessionId;
    // Kept apart from _resendTimer: one bounds the whole wait for acceptance, the other repeats
    // the request within that wait.
    QTimer _acceptanceTimer;
    QTimer _resendTimer;
    bool _resendInFlight = false;
    std::optional<DiscoveredDevice> _targetDevice;
    std::optional<QString> _expectedDeviceId;
    std::optional<QString> _requestTargetId;
    bool _resuming = false;
    QTimer _resumeTimer;
    bool _resumeAttemptInFlight = false;
    // The receiver turned a resume connection away as busy: it has not yet noticed that
    // the broken connection is gone. The next attempt will find it free.
    bool _resumeRefusedAsBusy = false;
    // Counted against TransferTimings::maxResumeAttempts, which is 100 by default.
    int _resumeAttempts = 0;
    std::function<QCoro::Task<void>()> _cleanupAction;
    // Pending cleanup coroutines in the order they were added, with _cleanupRunning set while one
    // is being run.
    std::deque<std::function<QCoro::Task<void>()>> _cleanupQueue;
    bool _cleanupRunning = false;
    QString _sendDeviceName;

    // receiver memory
    std::optional<QString> _operationId;
    bool _hasMoreBatches = false;
    std::optional<QString> _continuationOperationId;
    std::optional<QString> _continuationSenderId;
    std::optional<QString> _continuationFolder;
    std::optional<QString> _resumeFolder;
    std::optional<nlohmann::ordered_json> _resumeActions;
    bool _awaitingResume = false;
    std::optional<QString> _acceptedSessionId;
    std::optional<nlohmann::ordered_json> _acceptedActions;
    // A deque keeps the finished session IDs in the order they settled.
    std::deque<QString> _settledSessions;
    std::optional<QString> _requestSenderDeviceId;
};

} // namespace tarnquill
