#pragma once

#include <QString>

namespace tarnquill {

// Debug log lines read "Component: message". There are no levels: a line is either worth
// writing or it is not. Secrets never reach this function in the clear; use maskSecret().
void logLine(const QString &component, const QString &message);

// One "*" per character, so a log still tells how long a token was without revealing it.
QString maskSecret(const QString &secret);

} // namespace tarnquill
