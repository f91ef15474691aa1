#pragma once

#include "features/discovery/logic/discovered_device.h"
#include "features/transfer/logic/smart_transfer_coordinator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tarnquill {

class AppLocalizations;
struct TransferState;

// What the home screen shows when a transfer fails: the busy dialog, or a red note with
// at most one way out (the peer's FTP server, its web portal, or the recovery sheet).
struct FailurePresentation
{
    enum class Action { none, ftp, webPortal, troubleshoot };

    bool busyDialog = false;
    QString text;
    Action action = Action::none;
    QString actionLabel;

    bool operator==(const FailurePresentation &) const = default;

    // "receiver_busy", "receiver is busy" or "other device is busy", in any case.
    static bool isReceiverBusy(const QString &message);
    // Two failures in a row, or a message that points at the network.
    static bool shouldOfferRecovery(const QString &message, int failureCount);
    static FailurePresentation of(const TransferState &state, const std::optional<DiscoveredDevice> &lastTarget,
                                  const AppLocalizations &texts);
};

// The network banner above the radar: a small chip when all is well (or when the user
// closed the warning), the full warning on a carrier-grade NAT address, no address at all,
// or after repeated failures.
struct HotspotGuidance
{
    bool compact = true;
    bool restricted = false;
    QString chip;  // compact only
    QString title; // full warning only
    QString text;  // full warning only

    bool operator==(const HotspotGuidance &) const = default;

    // Starts with "100.64.", is "0.0.0.0" or is empty.
    static bool isRestricted(const QString &localIp);
    static HotspotGuidance of(const QString &localIp, int failureCount, bool collapsed,
                              const AppLocalizations &texts);
    QVariantMap toMap() const;
};

// A picked entry that is not a file on this computer: nothing is sent.
class UnreadableSelectionError : public std::runtime_error
{
public:
    explicit UnreadableSelectionError(int count);
    int count() const { return _count; }

private:
    int _count;
};

struct WebPortalAvailability
{
    bool available = false;
    std::optional<QString> reason; // only when not available

    bool operator==(const WebPortalAvailability &) const = default;
};

namespace SendFlowRules {

inline constexpr int typeCheckBatch = 64;
inline constexpr int webPortalPort = 8080;

struct RegularFiles
{
    QStringList accepted; // in the order picked
    int rejected = 0;     // folders, packages, missing paths, anything not a regular file
};

// Answers, for each path of one batch, whether it is a regular file (links followed).
using FileTypeCheck = std::function<QList<bool>(const QStringList &batch)>;

// Keeps the regular files, asking `check` about consecutive batches of `typeCheckBatch`.
RegularFiles regularFilesOnly(const QStringList &paths, const FileTypeCheck &check);
// The file system's answer.
QList<bool> checkRegularFiles(const QStringList &batch);

// The local paths of the picker's answer; throws UnreadableSelectionError when any entry
// is not a local file. An empty answer (cancelled picker) gives an empty list.
QStringList filesFromPicker(const QList<QUrl> &picked);

// "http://IP:PORT" with "?token=..." when the peer has a token.
QUrl webPortalUrl(const DiscoveredDevice &device, int port = webPortalPort);
// 200 to 499 count as available.
WebPortalAvailability availabilityOfStatus(int status);

// The web-portal-not-reachable dialog's texts: title, text, hint, reason (empty when blank).
QVariantMap webPortalUnavailableTexts(const DiscoveredDevice &device, const std::optional<QString> &reason,
                                      const AppLocalizations &texts);

// The route a smart send takes, as the screen acts on it.
enum class SmartAction { pickFiles, ftp, webPortal, chooseRoute };
SmartAction smartActionFor(SmartTransferRoute route);

} // namespace SendFlowRules

} // namespace tarnquill
