/*
 * Keeps the transfer screens' view in step with the transfer, the connection and the language, and
 * turns state changes into one-shot signals. Any of the three sources triggers _refresh. _refresh
 * rebuilds the view and republishes the map only when the view differs. When the status or sending
 * side changes, it asks TransferReaction for note and progress reactions, and it emits failed or
 * completed on entering those statuses. The constructor builds the first view without emitting
 * anything. _status starts at the transfer's current status, so a transfer that has already failed
 * at construction is not reported again.
 */
#include "features/transfer/screens/transfer_screen_model.h"

#include "features/connection/providers/connection_notifier.h"
#include "features/home/logic/transfer_reactions.h"
#include "features/transfer/logic/transfer_texts.h"
#include "l10n/active_localization.h"

namespace tarnquill {

TransferScreenModel::TransferScreenModel(TransferNotifier &transfer, ConnectionNotifier &connection,
                                         ActiveLocalization &texts, QObject *parent)
    : QObject(parent), _transfer(transfer), _connection(connection), _texts(texts), _status(transfer.state().status)
{
    connect(&_transfer, &StateHolder::changed, this, &TransferScreenModel::_refresh);
    connect(&_connection, &StateHolder::changed, this, &TransferScreenModel::_refresh);
    connect(&_texts, &ActiveLocalization::languageChanged, this, &TransferScreenModel::_refresh);
    _view = TransferView::of(_transfer.state(), _connection.state(), _texts.localizations());
    _map = _view.toMap();
}

void TransferScreenModel::cancel()
{
    _transfer.cancelTransfer();
}

void TransferScreenModel::backToHome()
{
    _transfer.reset();
}

void TransferScreenModel::_refresh()
{
    const TransferState &state = _transfer.state();
    TransferView next = TransferView::of(state, _connection.state(), _texts.localizations());
    // The view is compared field by field, so notifications that change nothing visible emit no
    // viewChanged and QML does not rebind.
    if (!(next == _view)) {
        _view = std::move(next);
        _map = _view.toMap();
        emit viewChanged();
    }
    // The first refresh always reacts because there is no previous state yet; after that only a
    // change of status or of side does, so progress ticks do not re-clear or re-show notes.
    if (!_previous || _previous->status != state.status || _previous->isSender != state.isSender) {
        const TransferReaction reaction = TransferReaction::to(_previous, state, _texts.localizations());
        if (reaction.clearNotes)
            emit notesCleared();
        if (reaction.stickyNote)
            emit stickyNote(*reaction.stickyNote);
        if (reaction.openProgress)
            emit progressOpened();
    }
    _previous = state;
    const TransferStateStatus previous = _status;
    _status = state.status;
    // _status is updated before this check, so failed and completed fire once on the edge into
    // that status, not on every refresh while it lasts.
    if (_status == previous)
        return;
    if (_status == TransferStateStatus::failed)
        emit failed(TransferTexts::progressError(state.errorMessage, _texts.korean()));
    else if (_status == TransferStateStatus::completed)
        emit completed();
}

} // namespace tarnquill
