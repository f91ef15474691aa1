#pragma once

#include "features/transfer/providers/transfer_notifier.h"

#include <QString>

#include <optional>

namespace tarnquill {

class AppLocalizations;

// What the home screen does when the transfer's state changes: the sender's standing
// notes ("Connecting to device...", "Request sent..."), clearing them, opening the
// progress screen when the sender's files start to go, and the failure to present.
struct TransferReaction
{
    bool clearNotes = false;
    std::optional<QString> stickyNote; // shown until cleared
    bool openProgress = false;
    bool presentFailure = false;

    bool operator==(const TransferReaction &) const = default;

    static TransferReaction to(const std::optional<TransferState> &previous, const TransferState &next,
                               const AppLocalizations &texts);
};

} // namespace tarnquill
