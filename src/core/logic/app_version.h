#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tarnquill {

struct PackageInfo
{
    QString version;
    QString buildNumber;
};

// The version text "1.4.2+17": the package version and the build number. Worked out on the
// first call and the same text returned for the rest of the process.
class AppVersion
{
public:
    using Source = std::function<PackageInfo()>;

    // The version this binary was built as.
    static PackageInfo builtIn();

    explicit AppVersion(Source source = &AppVersion::builtIn) : _source(std::move(source)) {}

    QString current();

    // "Unknown" when either half is missing.
    static QString format(const PackageInfo &info);

private:
    Source _source;
    std::optional<QString> _cached;
};

} // namespace tarnquill
