#pragma once

#include <QStringList>

namespace tarnquill {

// The user's preferred interface languages, most preferred first ("fr-FR", "ko", ...).
class SystemLocale
{
public:
    virtual ~SystemLocale() = default;
    virtual QStringList preferredLanguages() const = 0;
};

class QtSystemLocale final : public SystemLocale
{
public:
    QStringList preferredLanguages() const override;
};

} // namespace tarnquill
