/*
 * Converts AppLanguage to and from its stored name, and to the language code it fixes, if any.
 */
#include "l10n/app_language.h"

namespace tarnquill {

QString appLanguageName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::english:
        return QStringLiteral("english");
    case AppLanguage::korean:
        return QStringLiteral("korean");
    case AppLanguage::system:
        break;
    }
    return QStringLiteral("system");
}

AppLanguage appLanguageFromName(const QString &name)
{
    // Only english and korean are matched, case-sensitively, so "system", unknown text and other
    // casings such as "English" all read as system.
    for (AppLanguage language : {AppLanguage::english, AppLanguage::korean}) {
        if (name == appLanguageName(language))
            return language;
    }
    return AppLanguage::system;
}

std::optional<QString> appLanguageCode(AppLanguage language)
{
    switch (language) {
    case AppLanguage::english:
        return QStringLiteral("en");
    case AppLanguage::korean:
        return QStringLiteral("ko");
    case AppLanguage::system:
        break;
    }
    // system yields no code, which makes resolveLanguageCode consult the platform's languages.
    return std::nullopt;
}

} // namespace tarnquill
