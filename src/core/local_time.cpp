/*
 * Converts date-times to and from the stored local ISO text. On output it pads milliseconds to six
 * digits. On input any fraction length is cut or padded to milliseconds, and a zoned text is
 * shifted into local time.
 */
#include "core/local_time.h"

#include <QRegularExpression>

namespace tarnquill {

QString toLocalIsoText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

std::optional<QDateTime> fromLocalIsoText(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:?\\d{2})?$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Example: ".5" gives "5000", then "500"; ".123456" gives "123"; no fraction gives "000".
    const QString fraction = (match.captured(2) + QStringLiteral("000")).left(3);
    const QString base = match.captured(1) + QLatin1Char('.') + fraction;
    // Without a zone designator the text is taken as local wall-clock time, as toLocalIsoText
    // writes it.
    if (match.captured(3).isEmpty()) {
        QDateTime local = QDateTime::fromString(base, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!local.isValid())
            return std::nullopt;
        return local;
    }
    QDateTime zoned = QDateTime::fromString(base + match.captured(3), Qt::ISODateWithMs);
    if (!zoned.isValid())
        return std::nullopt;
    return zoned.toLocalTime();
}

} // namespace tarnquill
