/*
 * Turns transfer outcomes, local addresses, picked files and a peer's web portal into what the
 * home screen shows or does next. FailurePresentation::of chooses between the busy dialog and a
 * failure note with at most one action, using the peer last sent to. HotspotGuidance::of chooses
 * the compact chip or the full warning from the local address and the failure count.
 * filesFromPicker turns picker URLs into local paths, and regularFilesOnly keeps the regular files
 * by asking a FileTypeCheck about fixed-size batches. The remaining functions build the web portal
 * URL and texts, judge its HTTP status, and map a smart route to the screen's action.
 */
#include "features/home/logic/send_flow_rules.h"

#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/app_localizations.h"

#include <QFileInfo>

namespace tarnquill {

namespace {

// Callers pass a message that is already lower-cased, and every part they pass is lower case, so
// the match ignores case; an empty list of parts gives false.
bool containsAny(const QString &lower, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (lower.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

} // namespace

bool FailurePresentation::isReceiverBusy(const QString &message)
{
    return containsAny(message.toLower(), {"receiver_busy", "receiver is busy", "other device is busy"});
}

bool FailurePresentation::shouldOfferRecovery(const QString &message, int failureCount)
{
    // Either condition is enough: failureCount 2 offers recovery for any message, and failureCount
    // 1 with "Connection refused" offers it too, once lower-cased.
    return failureCount >= 2 || containsAny(message.toLower(), {"no route", "connection refused", "timed out",
                                                                "0.0.0.0", "secure pairing", "socket"});
}

FailurePresentation FailurePresentation::of(const TransferState &state,
                                            const std::optional<DiscoveredDevice> &lastTarget,
                                            const AppLocalizations &texts)
{
    // An absent error message counts as empty, so no keyword can match and the note is just the
    // prefix.
    const QString message = state.errorMessage.value_or(QString());
    FailurePresentation shown;
    // A busy receiver outranks everything else: only busyDialog is set, with no text and no
    // action.
    if (isReceiverBusy(message)) {
        shown.busyDialog = true;
        return shown;
    }
    // The suggested route is only a starting point. A last target with an FTP port always yields
    // ftp, even over a suggested web fallback. A target with a token yields webFallback only when
    // nothing was suggested.
    std::optional<SmartTransferRoute> route = state.suggestedFallbackRoute;
    if (lastTarget) {
        if (lastTarget->ftpPort)
            route = SmartTransferRoute::ftp;
        else if (!route && lastTarget->authToken)
            route = SmartTransferRoute::webFallback;
    }
    // Each route also needs what it uses on the peer, so a suggested webFallback without a token,
    // or any route without a last target, gives neither action and falls through to the recovery
    // check.
    const bool ftp = lastTarget && route == SmartTransferRoute::ftp && lastTarget->ftpPort;
    const bool web = lastTarget && route == SmartTransferRoute::webFallback && lastTarget->authToken;
    shown.text = texts.pick(QStringLiteral("Transfer failed: "), QStringLiteral("전송 실패: ")) + message;
    if (ftp) {
        shown.action = Action::ftp;
        shown.actionLabel = QStringLiteral("FTP");
    } else if (web) {
        shown.action = Action::webPortal;
        shown.actionLabel = texts.pick(QStringLiteral("Open Web Portal"), QStringLiteral("웹 포털 열기"));
    } else if (shouldOfferRecovery(message, state.failureCount)) {
        shown.action = Action::troubleshoot;
        shown.actionLabel = texts.pick(QStringLiteral("Troubleshoot"), QStringLiteral("문제 해결"));
    }
    return shown;
}

bool HotspotGuidance::isRestricted(const QString &localIp)
{
    return localIp.isEmpty() || localIp == QLatin1String("0.0.0.0") || localIp.startsWith(QLatin1String("100.64."));
}

HotspotGuidance HotspotGuidance::of(const QString &localIp, int failureCount, bool collapsed,
                                    const AppLocalizations &texts)
{
    HotspotGuidance guidance;
    guidance.restricted = isRestricted(localIp);
    // For example, a restricted address that is not collapsed always gets the full warning, and a
    // fine address with failureCount 2 gets the repeated-failure warning.
    guidance.compact = collapsed || (!guidance.restricted && failureCount < 2);
    if (guidance.compact) {
        guidance.chip = guidance.restricted
                            ? texts.pick(QStringLiteral("Restricted network ("), QStringLiteral("제한된 네트워크 (")) +
                                  localIp + QLatin1Char(')')
                            : texts.pick(QStringLiteral("Direct transfer ready"), QStringLiteral("직접 전송 준비됨"));
        return guidance;
    }
    if (guidance.restricted) {
        guidance.title = texts.pick(QStringLiteral("Restricted network detected ("),
                                    QStringLiteral("제한된 네트워크 감지됨 (")) +
                         localIp + QLatin1Char(')');
        guidance.text = texts.pick(
            QStringLiteral("This Wi-Fi network may block direct device-to-device connections.\nTry enabling Mobile "
                           "Hotspot on one device, then connect the other device to that hotspot."),
            QStringLiteral("이 Wi-Fi 네트워크가 기기 간 직접 연결을 차단할 수 있습니다.\n한 기기에서 모바일 핫스팟을 켜고 "
                           "다른 기기를 그 핫스팟에 연결해 보세요."));
    } else {
        guidance.title = texts.pick(QStringLiteral("Repeated transfer failures"), QStringLiteral("전송 실패가 반복됨"));
        guidance.text = texts.pick(
            QStringLiteral("Transfers have failed repeatedly. Check that both devices are on the same private network, "
                           "or use Mobile Hotspot/Wi-Fi Direct for a direct path."),
            QStringLiteral("전송 실패가 반복되고 있습니다. 두 기기가 같은 사설 네트워크에 있는지 확인하거나 모바일 "
                           "핫스팟/Wi-Fi Direct를 사용해 보세요."));
    }
    return guidance;
}

QVariantMap HotspotGuidance::toMap() const
{
    // Every field goes in under its own name, including empty strings, so the map always has all
    // five keys.
    return {{QStringLiteral("compact"), compact},
            {QStringLiteral("restricted"), restricted},
            {QStringLiteral("chip"), chip},
            {QStringLiteral("title"), title},
            {QStringLiteral("text"), text}};
}

// The count leads the message, so 3 gives "3 selected file(s) could not be read. …". _count keeps
// it as a number.
UnreadableSelectionError::UnreadableSelectionError(int count)
    : std::runtime_error(QString::number(count)
                             .append(QStringLiteral(" selected file(s) could not be read. No files were sent so the "
                                                    "selection is not incomplete."))
                             .toStdString()),
      _count(count)
{}

namespace SendFlowRules {

RegularFiles regularFilesOnly(const QStringList &paths, const FileTypeCheck &check)
{
    RegularFiles result;
    // Paths go to check in slices of typeCheckBatch (64), so 130 paths make three calls, with 64,
    // 64 and 2 paths.
    for (qsizetype start = 0; start < paths.size(); start += typeCheckBatch) {
        const QStringList batch = paths.mid(start, typeCheckBatch);
        const QList<bool> regular = check(batch);
        for (qsizetype i = 0; i < batch.size(); ++i) {
            // A false answer counts as rejected. So does a path with no answer at all, which
            // happens when check returns fewer entries than the batch. Accepted paths keep the
            // order they were picked in.
            if (i < regular.size() && regular[i])
                result.accepted.append(batch[i]);
            else
                ++result.rejected;
        }
    }
    return result;
}

QList<bool> checkRegularFiles(const QStringList &batch)
{
    QList<bool> regular;
    regular.reserve(batch.size());
    for (const QString &path : batch) {
        // QFileInfo follows links: a link to a file is a file, a dangling one is nothing.
        const QFileInfo info(path);
        // exists() comes first so that a missing path is rejected; a folder exists but fails
        // isFile().
        regular.append(info.exists() && info.isFile());
    }
    return regular;
}

QStringList filesFromPicker(const QList<QUrl> &picked)
{
    QStringList paths;
    int unreadable = 0;
    for (const QUrl &entry : picked) {
        // Any entry that is not a file URL, or whose local path comes out empty, counts as
        // unreadable.
        if (entry.isLocalFile() && !entry.toLocalFile().isEmpty())
            paths.append(entry.toLocalFile());
        else
            ++unreadable;
    }
    // The throw comes only after every entry has been counted, so the error's count covers all bad
    // entries, and a single one discards the whole list.
    if (unreadable > 0)
        throw UnreadableSelectionError(unreadable);
    return paths;
}

QUrl webPortalUrl(const DiscoveredDevice &device, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Stray white space around the discovered address is trimmed so that it does not end up in the
    // host.
    url.setHost(device.ip.trimmed());
    url.setPort(port);
    // Every reserved character of the token is escaped, "+" included, so that no reader
    // of the query can take it for a space or a separator.
    if (device.authToken)
        url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(*device.authToken)));
    return url;
}

WebPortalAvailability availabilityOfStatus(int status)
{
    // Any answer from 200 to 499 counts, so a 401 or a 404 still means available. Anything else is
    // unavailable; for example, 503 gives the reason "HTTP 503".
    if (status >= 200 && status <= 499)
        return {true, std::nullopt};
    return {false, QStringLiteral("HTTP ") + QString::number(status)};
}

QVariantMap webPortalUnavailableTexts(const DiscoveredDevice &device, const std::optional<QString> &reason,
                                      const AppLocalizations &texts)
{
    const QString name = device.username;
    // blankless only decides whether a reason line appears. The line itself shows *reason
    // untrimmed, so a reason of " refused" keeps its leading blank, and a reason of only blanks
    // gives an empty entry.
    const QString blankless = reason.value_or(QString()).trimmed();
    return {
        {QStringLiteral("title"),
         texts.pick(QStringLiteral("Web portal is not reachable"), QStringLiteral("웹 포털에 연결할 수 없습니다"))},
        {QStringLiteral("text"),
         texts.pick(QStringLiteral("The web sharing server on ") + name +
                        QStringLiteral(" is not responding. Make sure Tarnquill is open on the other device and both "
                                       "devices are on the same Wi-Fi."),
                    name + QStringLiteral(" 기기의 웹 공유 서버가 응답하지 않습니다. 상대 기기에서 Tarnquill이 실행 "
                                          "중이고 같은 Wi-Fi에 연결되어 있는지 확인해주세요."))},
        {QStringLiteral("hint"),
         texts.pick(QStringLiteral("Try this\n- Open Tarnquill again on the other device.\n- Check that both devices "
                                   "are on the same Wi-Fi or hotspot.\n- If it keeps failing, use the FTP route."),
                    QStringLiteral("해결 방법\n- 상대 기기에서 Tarnquill을 다시 열어주세요.\n- 두 기기가 같은 Wi-Fi 또는 "
                                   "핫스팟에 있는지 확인해주세요.\n- 계속 실패하면 FTP 경로를 사용해보세요."))},
        {QStringLiteral("reason"),
         blankless.isEmpty()
             ? QString()
             : texts.pick(QStringLiteral("Technical reason: "), QStringLiteral("상세 원인: ")) + *reason},
        {QStringLiteral("hasFtp"), device.ftpPort.has_value()},
    };
}

SmartAction smartActionFor(SmartTransferRoute route)
{
    // The three direct routes all begin with picking files. manual, and any value outside the
    // enum, reach chooseRoute.
    switch (route) {
    case SmartTransferRoute::lanTcp:
    case SmartTransferRoute::wifiDirect:
    case SmartTransferRoute::nearby:
        return SmartAction::pickFiles;
    case SmartTransferRoute::ftp:
        return SmartAction::ftp;
    case SmartTransferRoute::webFallback:
        return SmartAction::webPortal;
    case SmartTransferRoute::manual:
        break;
    }
    return SmartAction::chooseRoute;
}

} // namespace SendFlowRules

} // namespace tarnquill
