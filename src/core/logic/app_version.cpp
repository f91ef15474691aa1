/*
 * Builds the version text from a package-info source. The source is consulted only on the first
 * current() of each instance, and the formatted text is kept.
 */
#include "core/logic/app_version.h"

namespace tarnquill {

PackageInfo AppVersion::builtIn()
{
    return {QStringLiteral(TARNQUILL_VERSION), QStringLiteral(TARNQUILL_BUILD_NUMBER)};
}

QString AppVersion::current()
{
    // Even an "Unknown" result is cached, so a failing source is not asked again.
    if (!_cached)
        _cached = format(_source());
    return *_cached;
}

QString AppVersion::format(const PackageInfo &info)
{
    if (info.version.isEmpty() || info.buildNumber.isEmpty())
        return QStringLiteral("Unknown");
    return info.version + QLatin1Char('+') + info.buildNumber;
}

} // namespace tarnquill
