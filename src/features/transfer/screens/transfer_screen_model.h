#pragma once

#include "features/transfer/providers/transfer_notifier.h"
#include "features/transfer/screens/transfer_view.h"

#include <QObject>
#include <QVariantMap>

namespace tarnquill {

class ActiveLocalization;
class ConnectionNotifier;

// What the transfer screens read: the view of the current transfer, kept up to date with
// the transfer, the session and the language, plus the two moments the progress screen
// reacts to. The screens call its operations; it decides nothing else.
class TransferScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
public:
    TransferScreenModel(TransferNotifier &transfer, ConnectionNotifier &connection, ActiveLocalization &texts,
                        QObject *parent = nullptr);

    QVariantMap view() const { return _map; }
    const TransferView &current() const { return _view; }

    // Cancel on the progress screen.
    Q_INVOKABLE void cancel();
    // "Back to Home" on the success screen: the transfer is forgotten.
    Q_INVOKABLE void backToHome();

signals:
    void viewChanged();
    // The transfer has just failed (once per failure); `message` is the message bar's text.
    void failed(const QString &message);
    // The transfer has just completed.
    void completed();
    // The sender's standing notes: cleared, or one shown until the next change clears it.
    void notesCleared();
    void stickyNote(const QString &text);
    // The sender's files started to go: show them on the progress screen.
    void progressOpened();

private:
    void _refresh();

    TransferNotifier &_transfer;
    ConnectionNotifier &_connection;
    ActiveLocalization &_texts;
    TransferView _view;
    QVariantMap _map;
    TransferStateStatus _status;
    std::optional<TransferState> _previous;
};

} // namespace tarnquill
