/*
 * Writes "Component: message" to Qt's debug stream without quotes, and masks secrets by length.
 */
#include "core/log.h"

#include <QDebug>

namespace tarnquill {

void logLine(const QString &component, const QString &message)
{
    qDebug().noquote() << component + QStringLiteral(": ") + message;
}

QString maskSecret(const QString &secret)
{
    return QString(secret.size(), QLatin1Char('*'));
}

} // namespace tarnquill
