/*
 * Turns a transfer state, a connection state and a localization into the flat texts and flags the
 * transfer screens show, then flattens them into a QVariantMap for QML. of() fills every field
 * from scratch and has fallbacks for a transfer without progress: fraction 0, "0%", "1 of 1", the
 * unknown-file text and "0 MB". toMap() exposes each field under its member name, so a field added
 * to the struct reaches QML only once it is added there too.
 */
#include "features/transfer/screens/transfer_view.h"

#include "features/connection/providers/connection_notifier.h"
#include "features/transfer/logic/smart_transfer_coordinator.h"
#include "features/transfer/logic/transfer_texts.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "l10n/app_localizations.h"

#include <algorithm>

namespace tarnquill {

TransferView TransferView::of(const TransferState &transfer, const ConnectionState &connection,
                              const AppLocalizations &texts)
{
    const std::optional<TransferProgress> &progress = transfer.progress;
    TransferView view;
    // Only waitingForAcceptance and inProgress show the floating status button; every other status
    // hides it.
    view.waiting = transfer.status == TransferStateStatus::waitingForAcceptance;
    view.statusButtonVisible = view.waiting || transfer.status == TransferStateStatus::inProgress;
    view.isSender = transfer.isSender;
    // std::clamp keeps the bar within 0..1 but passes NaN through, since every comparison with NaN
    // is false; the next check catches that case.
    view.fraction = progress ? std::clamp(progress->fraction, 0.0, 1.0) : 0.0;
    if (!(view.fraction >= 0)) // NaN
        view.fraction = 0;
    view.routeLabel = SmartTransferCoordinator::routeLabel(transfer.activeRoute);
    // The percent text is worked from the raw fraction, not the clamped one, so its range is
    // whatever TransferTexts::percent makes of it.
    const int percent = TransferTexts::percent(progress ? progress->fraction : 0.0);
    view.percent = QString::number(percent) + QLatin1Char('%');
    // While waiting there is no meaningful percentage, so the button shows the waiting sentence
    // and the ring shows "..." instead of, say, "42% - ROUTE" and "42%".
    view.statusButtonLabel = view.waiting ? texts.pick(QStringLiteral("Request sent. Waiting for acceptance..."),
                                                       QStringLiteral("요청을 보냈습니다. 상대방 수락을 기다리는 중..."))
                                          : view.percent + QStringLiteral(" - ") + view.routeLabel;
    view.ringText = view.waiting ? QStringLiteral("...") : view.percent;
    view.statusWord = view.waiting ? texts.waitingForAcceptanceStatus() : texts.transferring();
    // When the session has no connected device, the localized unknown-device text is used; the
    // same name feeds both sendingTo and the success subtitle.
    const QString device = connection.connectedDeviceId.value_or(texts.unknownDevice());
    view.sendingTo = texts.sendingTo(device) + QStringLiteral(" via ") + view.routeLabel;
    view.speed = TransferTexts::progressSpeed(progress ? std::optional(progress->bytesPerSecond) : std::nullopt);
    // Without progress the counter reads "1 of 1" rather than "0 of 0"; currentFile 2 with
    // totalFiles 5 gives "2 of 5".
    view.counter = QStringLiteral("%1 of %2")
                       .arg(progress ? progress->currentFile : 1)
                       .arg(progress ? progress->totalFiles : 1);
    view.fileName = progress && !progress->fileName.isEmpty() ? progress->fileName : texts.unknownFile();
    view.fileLine = texts.transferring() + QStringLiteral(" - ") + view.routeLabel;
    view.successSubtitle = texts.pick(QStringLiteral("Successfully sent to ") + device,
                                      device + QStringLiteral("(으)로 성공적으로 전송되었습니다"));
    // No progress shows "0 MB" in every language, because the fallback is not localized.
    view.successSize = progress ? TransferTexts::size(double(progress->fileSize)) : QStringLiteral("0 MB");
    view.successSpeed =
        TransferTexts::successSpeed(progress ? std::optional(progress->bytesPerSecond) : std::nullopt);
    view.successTime = TransferTexts::duration(progress ? std::optional(progress->elapsedMs) : std::nullopt);
    return view;
}

QVariantMap TransferView::toMap() const
{
    return {
        {QStringLiteral("statusButtonVisible"), statusButtonVisible},
        {QStringLiteral("waiting"), waiting},
        {QStringLiteral("isSender"), isSender},
        {QStringLiteral("fraction"), fraction},
        {QStringLiteral("statusButtonLabel"), statusButtonLabel},
        {QStringLiteral("ringText"), ringText},
        {QStringLiteral("statusWord"), statusWord},
        {QStringLiteral("routeLabel"), routeLabel},
        {QStringLiteral("sendingTo"), sendingTo},
        {QStringLiteral("speed"), speed},
        {QStringLiteral("counter"), counter},
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("fileLine"), fileLine},
        {QStringLiteral("percent"), percent},
        {QStringLiteral("successSubtitle"), successSubtitle},
        {QStringLiteral("successSize"), successSize},
        {QStringLiteral("successSpeed"), successSpeed},
        {QStringLiteral("successTime"), successTime},
    };
}

} // namespace tarnquill
