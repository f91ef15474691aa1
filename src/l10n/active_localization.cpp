/*
 * Tracks which AppLocalizations is in force and re-resolves it whenever the stored language choice
 * changes, emitting languageChanged only when the resolved texts differ. The platform's preferred
 * languages are read at each resolve, not watched.
 */
#include "l10n/active_localization.h"

#include "core/providers/app_language_notifier.h"
#include "platform/system_locale.h"

namespace tarnquill {

ActiveLocalization::ActiveLocalization(AppLanguageNotifier &language, std::shared_ptr<SystemLocale> systemLocale,
                                       QObject *parent)
    : QObject(parent), _language(language), _systemLocale(std::move(systemLocale))
{
    // Resolving before connecting gives _active a value before any getter can dereference it.
    _resolve();
    connect(&_language, &StateHolder::changed, this, &ActiveLocalization::_resolve);
}

void ActiveLocalization::_resolve()
{
    const QString code = localization::resolveLanguageCode(_language.state(), _systemLocale->preferredLanguages());
    const AppLocalizations *next = &AppLocalizations::forLanguageCode(code);
    // forLanguageCode returns one static object per language, so comparing pointers detects a
    // change; switching to "system" when the platform resolves to the same language emits nothing.
    if (next == _active)
        return;
    _active = next;
    emit languageChanged();
}

QString ActiveLocalization::choice() const
{
    return appLanguageName(_language.state());
}

void ActiveLocalization::choose(const QString &languageName)
{
    _language.setLanguage(appLanguageFromName(languageName));
}

} // namespace tarnquill
