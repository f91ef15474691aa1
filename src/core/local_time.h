#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnquill {

// Stored records keep local date-times as ISO 8601 without a zone and with microseconds:
// "2026-12-15T09:30:05.123000".
QString toLocalIsoText(const QDateTime &time);
// Reads that form (any number of fraction digits, or none); a text with a zone designator
// is read in its zone and converted to local time. Nothing for anything else.
std::optional<QDateTime> fromLocalIsoText(const QString &text);

} // namespace tarnquill
