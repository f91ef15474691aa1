/*
 * Maps language codes to the two built-in text sets and works out which code applies from the
 * user's choice and the platform's locale names.
 */
#include "l10n/app_localizations.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace tarnquill {

const AppLocalizations &AppLocalizations::forLanguageCode(const QString &code)
{
    // Each language's texts are built once, on first use, and returned by reference, so callers
    // may hold the pointer for the rest of the program.
    static const AppLocalizationsEn english;
    static const AppLocalizationsKo korean;
    if (code == QLatin1String("en"))
        return english;
    if (code == QLatin1String("ko"))
        return korean;
    // Any other code throws, an empty one included; resolveLanguageCode only returns "en" or "ko",
    // so only direct callers can reach this.
    throw UnsupportedLocaleError((QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") +
                                  code +
                                  QStringLiteral("\". This is likely an issue with the localizations generation tool."))
                                     .toStdString());
}

namespace localization {

QString languageCodeOf(const QString &localeName)
{
    // The standard table of deprecated ISO 639 language codes.
    static const std::array<std::pair<const char *, const char *>, 7> legacy{{
        {"in", "id"},
        {"iw", "he"},
        {"ji", "yi"},
        {"jw", "jv"},
        {"mo", "ro"},
        {"aam", "aas"},
        {"adp", "dz"},
    }};
    // Keeps what precedes the first '-', '_', '.' or '@', lower-cased: "ko_KR.UTF-8" gives "ko",
    // "EN-us" gives "en", and a name without a separator is used whole.
    QString code = localeName.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
    for (const auto &[old, current] : legacy) {
        if (code == QLatin1String(old))
            return QString::fromLatin1(current);
    }
    return code;
}

bool isSupported(const QString &localeName)
{
    const QString code = languageCodeOf(localeName);
    return code == QLatin1String("en") || code == QLatin1String("ko");
}

QString resolveLanguageCode(AppLanguage choice, const QStringList &preferredLanguages)
{
    // An explicit choice wins over the platform list.
    if (const auto fixed = appLanguageCode(choice))
        return *fixed;
    // Preferred languages are tried in order, so ["fr-FR", "ko-KR", "en"] resolves to "ko"; an
    // empty or wholly unsupported list falls back to "en".
    for (const QString &preferred : preferredLanguages) {
        if (isSupported(preferred))
            return languageCodeOf(preferred);
    }
    return QStringLiteral("en");
}

} // namespace localization

} // namespace tarnquill
