/*
 * Drives the incoming-transfer prompt from the transfer holder's published state. Each state
 * change goes through _onTransferChanged, which opens the prompt for an offer waiting on this
 * user, restores it when hidden, or closes it once the offer is gone. Opening builds the file list
 * and texts from pendingFiles and the connection. Accepting may detour through the folder picker,
 * calls acceptTransfer bounded by acceptLimit, and then _afterAcceptance either closes for the
 * progress screen or opens the conflict dialog, whose answer re-enters _accept with per-file
 * actions.
 */
#include "features/transfer/screens/receipt_prompt.h"

#include "core/await_within.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/logic/smart_transfer_coordinator.h"
#include "features/transfer/logic/transfer_texts.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/active_localization.h"
#include "platform/standard_folders.h"

#include <QPointer>
#include <QUrl>

namespace tarnquill {

QString ReceiptPrompt::badgeText(int fileCount, const AppLocalizations &texts)
{
    // Two or more files get the counted English badge, for example 3 gives "INCOMING FILES (3)".
    // One file, and also zero, gets the localized singular text.
    if (fileCount >= 2)
        return QStringLiteral("INCOMING FILES (%1)").arg(fileCount);
    return texts.pick(QStringLiteral("INCOMING FILE"), QStringLiteral("수신 중인 파일"));
}

QString ReceiptPrompt::subtitleText(int fileCount, qint64 totalBytes, const QString &routeLabel,
                                    const AppLocalizations &texts)
{
    // The plural text carries the file count, the formatted total size and the route label in that
    // order.
    if (fileCount >= 2)
        return QStringLiteral("wants to send you %1 files (%2) via %3")
            .arg(fileCount)
            .arg(TransferTexts::size(double(totalBytes)), routeLabel);
    return texts.pick(QStringLiteral("is sending you a file via local network"),
                      QStringLiteral("님이 로컬 네트워크를 통해 파일을 보내고 있습니다")) +
           QStringLiteral(" via ") + routeLabel;
}

QString ReceiptPrompt::conflictText(const QStringList &names, const AppLocalizations &texts)
{
    // A single conflict is named; otherwise the count is shown, so an empty list reads "0 files
    // already exist".
    if (names.size() == 1)
        return texts.pick(names.first() + QStringLiteral(" already exists in this folder."),
                          names.first() + QStringLiteral(" 파일이 이 폴더에 이미 있습니다."));
    return texts.pick(QStringLiteral("%1 files already exist in this folder.").arg(names.size()),
                      QStringLiteral("%1개 파일이 이 폴더에 이미 있습니다.").arg(names.size()));
}

nlohmann::ordered_json ReceiptPrompt::conflictActions(const QStringList &names, bool overwrite)
{
    // Starts as an empty object, so an empty name list yields {} rather than a JSON null.
    nlohmann::ordered_json actions = nlohmann::ordered_json::object();
    for (const QString &name : names) {
        // An overwrite entry is an object and a skip entry is a bare string. For example,
        // ["a.txt"] with overwrite gives {"a.txt":{"action":"overwrite"}}, and without it gives
        // {"a.txt":"skip"}.
        if (overwrite)
            actions[name.toStdString()] = nlohmann::ordered_json{{"action", "overwrite"}};
        else
            actions[name.toStdString()] = "skip";
    }
    return actions;
}

ReceiptPrompt::ReceiptPrompt(Dependencies dependencies, QObject *parent) : QObject(parent), _deps(dependencies)
{
    // Connected before the first call below, so an offer already waiting when the prompt is built
    // opens at once, and later changes are not missed.
    connect(&_deps.transfer, &StateHolder::changed, this, &ReceiptPrompt::_onTransferChanged);
    // Rebuilding only while open keeps a hidden or closed prompt from reappearing on a language
    // switch.
    connect(&_deps.texts, &ActiveLocalization::languageChanged, this, [this] {
        if (_open)
            _openFor(); // the same offer in the other language
    });
    _onTransferChanged();
}

void ReceiptPrompt::setRememberFolder(bool remember)
{
    // Returns on an unchanged value so bound views get no redundant changed signal.
    if (_remember == remember)
        return;
    _remember = remember;
    emit changed();
}

void ReceiptPrompt::_onTransferChanged()
{
    const TransferState &state = _deps.transfer.state();
    // Only a receiver-side offer still awaiting a manual answer counts; offers being auto-accepted
    // never open the prompt.
    const bool waitsForUser = state.status == TransferStateStatus::waitingForAcceptance && !state.isSender &&
                              !state.isAutoAccepting;
    // Leaving the waiting state clears hidden, because a hidden prompt blocks opening and would
    // otherwise suppress the next offer.
    if (!waitsForUser && _hidden) {
        _hidden = false;
        emit changed();
    }
    // Opens once per offer: being open or hidden blocks a second open. The barrier is dark here
    // because the prompt opened by itself, and only reopen makes it transparent.
    if (!_open && !_hidden && waitsForUser) {
        _transparentBarrier = false;
        _loadDefaultPath();
        _openFor();
        return;
    }
    // The request went away (declined elsewhere, timed out, the sender gave up).
    if (_open && !_accepting && state.status != TransferStateStatus::waitingForAcceptance &&
        state.status != TransferStateStatus::conflictsFound)
        _close();
}

void ReceiptPrompt::hide()
{
    // Refused while accepting or while the conflict dialog is up, so an answer in flight cannot
    // lose its prompt.
    if (!_open || _accepting || _conflictOpen)
        return;
    _open = false;
    _hidden = true;
    emit changed();
}

void ReceiptPrompt::reopen()
{
    if (!_hidden)
        return;
    _hidden = false;
    _transparentBarrier = true;
    _openFor();
}

void ReceiptPrompt::_openFor()
{
    const TransferState &transfer = _deps.transfer.state();
    const ConnectionState &connection = _deps.connection.state();
    const AppLocalizations &texts = _deps.texts.localizations();
    // Rebuilt from scratch on every open. Non-object entries are skipped, a missing name becomes
    // empty text, and a missing or non-numeric size counts as 0 in both the row and the total.
    _files.clear();
    qint64 total = 0;
    if (transfer.pendingFiles && transfer.pendingFiles->is_array()) {
        for (const auto &file : *transfer.pendingFiles) {
            if (!file.is_object())
                continue;
            const QString name = file.contains("name") && file["name"].is_string()
                                     ? QString::fromStdString(file["name"].get<std::string>())
                                     : QString();
            const qint64 size = file.contains("size") && file["size"].is_number() ? file["size"].get<qint64>() : 0;
            total += size;
            _files.append(QVariantMap{{QStringLiteral("name"), name},
                                      {QStringLiteral("size"), TransferTexts::size(double(size))}});
        }
    }
    const int count = int(_files.size());
    _badge = badgeText(count, texts);
    // Falls back from the remote name to the connected device ID, then to the localized
    // unknown-device text.
    _deviceName = connection.remoteDeviceName.value_or(connection.connectedDeviceId.value_or(texts.unknownDevice()));
    _subtitle = subtitleText(count, total, SmartTransferCoordinator::routeLabel(transfer.activeRoute), texts);
    _open = true;
    emit changed();
}

void ReceiptPrompt::_close()
{
    _open = false;
    // Clears every per-offer flag so the next offer starts fresh. The folder and remember choice
    // are left alone, because _loadDefaultPath sets them on the next open.
    _accepting = false;
    _acceptAfterPick = false;
    _conflictOpen = false;
    _conflicts.clear();
    emit changed();
}

void ReceiptPrompt::_loadDefaultPath()
{
    // Three cases: with the setting on and a stored path, that path is used with remember ticked;
    // with a stored path alone, it is used unticked; with none, the system downloads folder is
    // used, or empty text, which makes accept ask for a folder.
    const QString stored = _deps.downloadPath.path();
    _remember = false;
    if (_deps.useDefaultPath.value() && !stored.isEmpty()) {
        _folder = stored;
        _remember = true;
    } else if (!stored.isEmpty()) {
        _folder = stored;
    } else {
        _folder = _deps.folders.downloads().value_or(QString());
    }
}

void ReceiptPrompt::decline()
{
    if (!_open)
        return;
    // The prompt closes right away without waiting for the decline task to finish.
    _deps.transfer.declineTransfer();
    _close();
}

void ReceiptPrompt::accept()
{
    if (!_open || _accepting)
        return;
    // Without a folder, the accept is parked until folderChosen delivers one.
    if (_folder.isEmpty()) {
        _acceptAfterPick = true;
        emit folderPickerRequested();
        return;
    }
    _accept(std::nullopt);
}

void ReceiptPrompt::folderChosen(const QString &folder)
{
    // Reads and clears the parked accept first, so a cancelled picker or a closed prompt also
    // drops it.
    const bool continueAccepting = std::exchange(_acceptAfterPick, false);
    if (!_open || folder.isEmpty())
        return; // a cancelled picker changes nothing
    const QUrl url(folder);
    // A file URL from the picker becomes a local path; any other text is kept as it is.
    _folder = url.isLocalFile() ? url.toLocalFile() : folder;
    emit changed();
    if (continueAccepting)
        accept();
}

void ReceiptPrompt::resolveConflicts(const QString &choice)
{
    if (!_conflictOpen)
        return;
    _conflictOpen = false;
    emit changed();
    // Any other choice is a cancel: the dialog closes, the prompt stays open and _accepting is
    // already false.
    if (choice == QLatin1String("skip") || choice == QLatin1String("overwrite"))
        _accept(conflictActions(_conflicts, choice == QLatin1String("overwrite")));
    // Cancel: the prompt stays, and Accept asks again.
}

QCoro::Task<void> ReceiptPrompt::_accept(std::optional<nlohmann::ordered_json> actions)
{
    // Blocks a second concurrent acceptance, for example a double click.
    if (_accepting)
        co_return;
    // The prompt may be destroyed while acceptTransfer is pending, so members are touched after
    // the await only if self is still set.
    QPointer<ReceiptPrompt> self(this);
    const bool fromConflictDialog = actions.has_value();
    // Saves the folder only on the first accept. An accept coming from the conflict dialog follows
    // one that already did.
    if (_remember && !fromConflictDialog) {
        _deps.downloadPath.setPath(_folder);
        _deps.useDefaultPath.toggle();
    }
    _accepting = true;
    emit changed();
    bool timedOut = false;
    QCoro::Task<void> acceptance = _deps.transfer.acceptTransfer(_folder, std::move(actions));
    // Races the acceptance against acceptLimit (25 s by default). Running out throws TimeoutError
    // and the prompt fails the transfer itself; any other exception is left to the transfer
    // holder.
    QCoro::Task<void> bounded = awaitWithin(std::move(acceptance), _deps.acceptLimit, QStringLiteral("Accept"));
    try {
        co_await bounded;
    } catch (const TimeoutError &) {
        timedOut = true;
    } catch (const std::exception &) {
        // The transfer holder has failed the transfer; the prompt only stops waiting.
    }
    if (!self)
        co_return;
    if (timedOut)
        _deps.transfer.fail(QLatin1String(timeoutText));
    _afterAcceptance(fromConflictDialog);
}

void ReceiptPrompt::_afterAcceptance(bool fromConflictDialog)
{
    // The offer may have vanished during the await and closed the prompt; then there is nothing
    // left to update.
    if (!_open)
        return;
    const TransferState &state = _deps.transfer.state();
    _accepting = false;
    // Once the files are coming, the prompt gives way to the progress screen.
    if (state.status == TransferStateStatus::inProgress) {
        _close();
        emit progressRequested();
        return;
    }
    // Only a first accept opens the conflict dialog, and an empty name list opens nothing. A
    // repeat conflictsFound after skip or overwrite falls through and leaves the prompt open,
    // since _onTransferChanged keeps it open in that status.
    if (state.status == TransferStateStatus::conflictsFound && !fromConflictDialog) {
        _conflicts = state.conflictingFiles.value_or(QStringList());
        if (!_conflicts.isEmpty()) {
            _conflictMessage = conflictText(_conflicts, _deps.texts.localizations());
            _conflictOpen = true;
        }
        emit changed();
        return;
    }
    emit changed();
    _onTransferChanged(); // closes when the request is gone
}

} // namespace tarnquill
