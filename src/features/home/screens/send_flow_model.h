#pragma once

#include "features/discovery/logic/discovered_device.h"
#include "features/home/logic/send_flow_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnquill {

class ActiveLocalization;
class ConnectionNotifier;
class DiscoveryNotifier;
class FtpServerNotifier;
class LocalIpNotifier;
class RadarModel;
class TransferActionNotifier;
class TransferModeNotifier;
class TransferNotifier;
enum class TransferStateStatus;

// What happens after a peer is tapped on the radar: the default action or the choice
// sheet, smart routing, picking and checking files and handing them to the transfer,
// the peer's web portal (checked first), the connection reset, the failure notes with
// their one-tap way out, the recovery sheet and the network banner.
//
// The screens answer its questions (which route, which source, which files) by calling
// back; everything else is decided here.
class SendFlowModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool resetting READ resetting NOTIFY changed)
    Q_PROPERTY(bool checkingPortal READ checkingPortal NOTIFY changed)
    Q_PROPERTY(bool busyDialogOpen READ busyDialogOpen NOTIFY changed)
    // compact, restricted, chip, title, text.
    Q_PROPERTY(QVariantMap guidance READ guidance NOTIFY changed)
public:
    struct Dependencies
    {
        RadarModel &radar;
        TransferNotifier &transfer;
        TransferActionNotifier &action;
        TransferModeNotifier &transferMode;
        ConnectionNotifier &connection;
        FtpServerNotifier &ftpServer;
        DiscoveryNotifier &discovery;
        LocalIpNotifier &localIp;
        ActiveLocalization &texts;
        // Opens the portal in a browser; false when nothing could open it.
        std::function<bool(const QUrl &)> openUrl;
        // Opens the system's hotspot settings; false when this system has none to open.
        std::function<bool()> openHotspotSettings;
        int webPortalPort = SendFlowRules::webPortalPort;
        std::chrono::milliseconds portalCheckLimit{3000};
        std::chrono::milliseconds rescanLimit{10000};
        SendFlowRules::FileTypeCheck fileTypes = SendFlowRules::checkRegularFiles;
    };

    explicit SendFlowModel(Dependencies dependencies, QObject *parent = nullptr);
    ~SendFlowModel() override;

    bool running() const { return _running; }
    bool resetting() const { return _resetting; }
    bool checkingPortal() const { return _checkingPortal; }
    bool busyDialogOpen() const { return _busyDialogOpen; }
    QVariantMap guidance() const { return _guidance.toMap(); }
    const std::optional<DiscoveredDevice> &lastTarget() const { return _lastTarget; }

    // A peer of the radar (its index in Radar.peers) was tapped.
    Q_INVOKABLE void tap(int index);
    // Its FTP badge was tapped.
    Q_INVOKABLE void openFtp(int index);
    // The choice sheet's answer: "smart", "app", "ftp" or "web".
    Q_INVOKABLE void chooseOption(const QString &option);
    // The source sheet's answer: "media", "files", or "" when dismissed.
    Q_INVOKABLE void chooseSource(const QString &source);
    // Where the picker starts: the pictures folder for photos and videos, else home.
    Q_INVOKABLE QUrl pickerFolder(bool media) const;
    // The picker's answer (empty when cancelled), or the reason it could not open.
    Q_INVOKABLE void picked(const QList<QUrl> &files);
    Q_INVOKABLE void pickerFailed(const QString &error);
    // The web-portal dialog's buttons: "ftp" or "retry".
    Q_INVOKABLE void webPortalDialogAction(const QString &action);
    // The action of the failure note.
    Q_INVOKABLE void runFailureAction();
    // The recovery sheet's buttons: "reset", "hotspot", "ftp" or "web".
    Q_INVOKABLE void recoveryAction(const QString &action);
    Q_INVOKABLE void openHotspotSettings();
    Q_INVOKABLE void resetConnections();
    Q_INVOKABLE void closeBusyDialog();
    // The banner's close button, and the red chip that brings the warning back.
    Q_INVOKABLE void collapseGuidance();
    Q_INVOKABLE void expandGuidance();

    // The flows themselves; each returns when its part is over (tests await them).
    QCoro::Task<void> handleDeviceTap(DiscoveredDevice device);
    QCoro::Task<void> smartTransfer(DiscoveredDevice device);
    QCoro::Task<void> pickAndSendFiles(DiscoveredDevice device);
    QCoro::Task<void> openWebPortal(DiscoveredDevice device);
    QCoro::Task<void> resetAllConnections();

signals:
    void changed();
    // The choice sheet for a peer: name, hasFtp.
    void optionsRequested(const QVariantMap &device);
    void sourceRequested();
    // `media`: photos and videos only.
    void pickerRequested(bool media);
    // title, text, hint, reason (empty when none), hasFtp.
    void webPortalUnavailable(const QVariantMap &texts);
    // hasFtp, hasWebPortal.
    void recoverySheetRequested(const QVariantMap &device);
    void messagesCleared();
    void message(const QString &text, int milliseconds, bool error);
    // A red note that stays until acted on or closed; `actionLabel` empty: no action,
    // and the note goes after the usual time.
    void failurePresented(const QString &text, const QString &actionLabel);

    // Answers from the screens (internal).
    void _sourceAnswered();
    void _pickerAnswered();

private:
    std::optional<DiscoveredDevice> _peer(int index) const;
    bool _isTransferBusy() const;
    void _ftp(const DiscoveredDevice &device);
    void _setFlag(bool &flag, bool value);
    void _onTransferChanged();
    void _presentFailure();
    void _refreshGuidance();
    QCoro::Task<void> _resetSteps();

    Dependencies _deps;
    bool _running = false;
    bool _resetting = false;
    bool _checkingPortal = false;
    bool _busyDialogOpen = false;
    bool _guidanceCollapsed = false;
    HotspotGuidance _guidance;
    std::optional<DiscoveredDevice> _lastTarget;
    std::optional<DiscoveredDevice> _optionsDevice;
    std::optional<DiscoveredDevice> _portalDevice;
    std::optional<DiscoveredDevice> _recoveryDevice;
    std::optional<DiscoveredDevice> _failureTarget;
    FailurePresentation::Action _failureAction = FailurePresentation::Action::none;
    QString _source;
    QList<QUrl> _pickedFiles;
    std::optional<QString> _pickerError;
    TransferStateStatus _status;
    int _failureCount = 0;
};

} // namespace tarnquill
