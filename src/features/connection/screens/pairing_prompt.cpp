#include "features/connection/screens/pairing_prompt.h"

#include "features/connection/providers/connection_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "core/log.h"
#include "l10n/active_localization.h"

#include <QCoroTask>

namespace tarnquill {

namespace {

// Trusting the peer runs on after the dialog has gone; a failure can only be logged.
QCoro::Task<void> confirmInBackground(ConnectionNotifier &connection)
{
    try {
        co_await connection.confirmPairing();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("PairingPrompt"), QStringLiteral("Pairing failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

PairingPrompt::PairingPrompt(ConnectionNotifier &connection, TransferNotifier &transfer, ActiveLocalization &texts,
                             QObject *parent)
    : QObject(parent), _connection(connection), _transfer(transfer), _texts(texts),
      _lastCode(connection.state().pairingCode)
{
    connect(&_connection, &StateHolder::changed, this, &PairingPrompt::_onConnectionChanged);
    // The code usually comes just before the offer it belongs to. Once the offer asks the
    // user, this dialog gives way: accepting the offer trusts the peer as well.
    connect(&_transfer, &StateHolder::changed, this, [this] {
        const TransferState &transfer = _transfer.state();
        if (_open && !transfer.isSender && transfer.status == TransferStateStatus::waitingForAcceptance)
            _close();
    });
}

void PairingPrompt::accept()
{
    if (!_open)
        return;
    confirmInBackground(_connection);
    _close();
}

void PairingPrompt::decline()
{
    if (!_open)
        return;
    _connection.disconnect();
    _close();
}

void PairingPrompt::_onConnectionChanged()
{
    const ConnectionState &state = _connection.state();
    const std::optional<QString> previous = _lastCode;
    _lastCode = state.pairingCode;
    if (_open) {
        if (previous && !state.pairingCode)
            _close();
        return;
    }
    if (!state.pairingCode || state.pairingCode == previous)
        return;
    const TransferState &transfer = _transfer.state();
    if (transfer.isSender)
        return;
    if (transfer.status == TransferStateStatus::waitingForAcceptance)
        return; // the incoming offer's prompt covers the pairing
    _deviceName = state.remoteDeviceName.value_or(_texts.unknownDevice());
    _code = *state.pairingCode;
    _open = true;
    emit openChanged();
}

void PairingPrompt::_close()
{
    _open = false;
    emit openChanged();
}

} // namespace tarnquill
