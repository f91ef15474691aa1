#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarnquill {

class ActiveLocalization;
class ConnectionNotifier;
class TransferNotifier;

// When the pairing dialog shows and what it says. A new verification code from an untrusted
// peer opens it, unless this device is sending, an incoming offer already asks the user,
// or a dialog is showing; it closes by itself when the code goes away (the peer confirmed
// first, or the session ended) and when an incoming offer starts asking instead.
class PairingPrompt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY openChanged)
    Q_PROPERTY(QString code READ code NOTIFY openChanged)
public:
    PairingPrompt(ConnectionNotifier &connection, TransferNotifier &transfer, ActiveLocalization &texts,
                  QObject *parent = nullptr);

    bool isOpen() const { return _open; }
    QString deviceName() const { return _deviceName; }
    QString code() const { return _code; }

    // "Accept & Trust": trusts the peer and closes.
    Q_INVOKABLE void accept();
    // "Decline": ends the session and closes.
    Q_INVOKABLE void decline();

signals:
    void openChanged();

private:
    void _onConnectionChanged();
    void _close();

    ConnectionNotifier &_connection;
    TransferNotifier &_transfer;
    ActiveLocalization &_texts;
    std::optional<QString> _lastCode;
    bool _open = false;
    QString _deviceName;
    QString _code;
};

} // namespace tarnquill
