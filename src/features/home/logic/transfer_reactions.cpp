/*
 * Works out the home screen's response to one transfer state change by comparing the previous
 * state, if there is one, with the next. The sender gets standing notes while connecting and while
 * waiting for acceptance, and they are cleared when those phases end. The progress screen opens
 * when the sender's transfer begins, and a failure is flagged for presentation.
 */
#include "features/home/logic/transfer_reactions.h"

#include "l10n/app_localizations.h"

namespace tarnquill {

TransferReaction TransferReaction::to(const std::optional<TransferState> &previous, const TransferState &next,
                                      const AppLocalizations &texts)
{
    using Status = TransferStateStatus;
    TransferReaction reaction;
    // Leaving connecting clears notes for either side, even when no new note takes their place.
    const bool wasConnecting = previous && previous->status == Status::connecting;
    if (next.status == Status::connecting && next.isSender) {
        reaction.clearNotes = true;
        reaction.stickyNote = texts.pick(QStringLiteral("Connecting to device..."), QStringLiteral("기기에 연결 중..."));
    } else if (wasConnecting) {
        reaction.clearNotes = true;
    }
    if (next.status == Status::waitingForAcceptance && next.isSender) {
        // This overwrites any connecting note set above, so only the waiting note stands.
        reaction.clearNotes = true;
        reaction.stickyNote = texts.pick(QStringLiteral("Request sent. Waiting for acceptance..."),
                                         QStringLiteral("요청을 보냈습니다. 상대방 수락을 기다리는 중..."));
        return reaction;
    }
    if (previous && previous->status == Status::waitingForAcceptance && previous->isSender &&
        next.status != Status::waitingForAcceptance) {
        reaction.clearNotes = true;
    } else if (next.status == Status::inProgress && next.isSender &&
               (!previous || previous->status != Status::inProgress)) {
        reaction.clearNotes = true;
        reaction.openProgress = true;
    } else if (next.status == Status::failed) {
        reaction.presentFailure = true;
    }
    return reaction;
}

} // namespace tarnquill
