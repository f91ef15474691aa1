#pragma once

#include <QString>
#include <QVariantMap>

namespace tarnquill {

class AppLocalizations;
struct ConnectionState;
struct TransferState;

// Everything the progress screen, the success screen and the floating status button show,
// worked out from the transfer's and the session's state in the interface language. The
// screens only lay these out.
struct TransferView
{
    bool statusButtonVisible = false;
    bool waiting = false; // waiting for the other side to accept
    bool isSender = false;
    double fraction = 0;  // within 0..1
    QString statusButtonLabel;
    QString ringText;     // "42%", or "..." while waiting
    QString statusWord;   // "Waiting for acceptance" or "TRANSFERRING"
    QString routeLabel;
    QString sendingTo;    // "Sending to DEVICE via ROUTE"
    QString speed;        // the progress screen's speed
    QString counter;      // "2 of 5"
    QString fileName;
    QString fileLine;     // "TRANSFERRING - ROUTE"
    QString percent;      // "42%"
    QString successSubtitle;
    QString successSize;
    QString successSpeed;
    QString successTime;

    static TransferView of(const TransferState &transfer, const ConnectionState &connection,
                           const AppLocalizations &texts);
    QVariantMap toMap() const;
    bool operator==(const TransferView &) const = default;
};

} // namespace tarnquill
