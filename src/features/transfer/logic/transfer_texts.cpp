/*
 * Turns byte counts, rates, durations and fractions into the short strings the transfer screens
 * show, using binary (1024-based) limits and the shared oneDecimal helper. Each function first
 * turns a missing or non-positive input into a fixed placeholder, then picks a unit by comparing
 * against kib, mib and gib.
 */
#include "features/transfer/logic/transfer_texts.h"

#include <algorithm>
#include <cmath>

namespace tarnquill::TransferTexts {

namespace {

constexpr double kib = 1024.0;
constexpr double mib = 1024.0 * 1024.0;
constexpr double gib = 1024.0 * 1024.0 * 1024.0;

QString oneDecimal(double value, const char *unit)
{
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
}

} // namespace

QString size(double bytes)
{
    // Below 1024 the count is cut to a whole number, so 1023.9 gives "1023 B".
    if (bytes < kib)
        return QString::number(qint64(bytes)) + QStringLiteral(" B");
    if (bytes < mib)
        return oneDecimal(bytes / kib, "KB");
    // GB is tested before the MB fallback: 1536 MiB shows as "1.5 GB", while 1536 bytes is under
    // mib and shows as "1.5 KB".
    if (bytes >= gib)
        return oneDecimal(bytes / gib, "GB");
    return oneDecimal(bytes / mib, "MB");
}

QString progressSpeed(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond)
        return QStringLiteral("0 KB/s");
    const double value = *bytesPerSecond;
    if (value < kib)
        return oneDecimal(value, "B/s");
    // There is no GB tier here, so 2 GiB/s reads "2048.0 MB/s".
    if (value >= mib)
        return oneDecimal(value / mib, "MB/s");
    return oneDecimal(value / kib, "KB/s");
}

QString successSpeed(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || !(*bytesPerSecond > 0)) // also NaN
        return QStringLiteral("-");
    const double value = *bytesPerSecond;
    // Whole bytes with no decimal, rounded: 499.6 gives "500 B/s".
    if (value < kib)
        return QString::number(value, 'f', 0) + QStringLiteral(" B/s");
    if (value < mib)
        return oneDecimal(value / kib, "KB/s");
    if (value >= gib)
        return oneDecimal(value / gib, "GB/s");
    return oneDecimal(value / mib, "MB/s");
}

QString duration(std::optional<qint64> milliseconds)
{
    if (!milliseconds || *milliseconds < 1)
        return QStringLiteral("-");
    if (*milliseconds < 1000)
        return QStringLiteral("<1s");
    // Rounded to the nearest second, so 59500 ms becomes 60 and shows "1m 0s", not "59s".
    const qint64 seconds = std::llround(double(*milliseconds) / 1000.0);
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

int percent(double fraction)
{
    if (!(fraction > 0)) // also NaN
        return 0;
    // Cut first, then capped: 0.999 gives 99 and 1.2 gives 100.
    return int(std::min(100.0, std::trunc(fraction * 100.0)));
}

QString progressError(const std::optional<QString> &message, bool korean)
{
    if (!message || message->isEmpty())
        return korean ? QStringLiteral("전송 실패") : QStringLiteral("Transfer failed");
    // The match is case-insensitive. Any other message comes back exactly as given, in whatever
    // language it was written.
    const QString lower = message->toLower();
    if (lower.contains(QLatin1String("receiver_busy")) || lower.contains(QLatin1String("other device is busy")))
        return korean ? QStringLiteral("상대 기기가 다른 파일을 보내거나 받는 중입니다. 잠시 후 다시 시도해주세요.")
                      : QStringLiteral("The other device is busy sending or receiving another file. Try again shortly.");
    return *message;
}

} // namespace tarnquill::TransferTexts
