/*
 * Holds the interface language, starting from the system default and replacing it with any stored
 * choice. A new choice updates the state before it is written to the preferences store.
 */
#include "core/providers/app_language_notifier.h"

#include "core/log.h"
#include "core/preferences_store.h"

namespace tarnquill {

AppLanguageNotifier::AppLanguageNotifier(PreferencesStore &store, QObject *parent)
    : Notifier(AppLanguage::system, parent), _store(store)
{
    _load();
}

void AppLanguageNotifier::_load()
{
    // A missing key, or a value that is not a string, keeps the system default.
    if (const auto stored = _store.getString(QLatin1String(prefkeys::appLanguage)))
        setState(appLanguageFromName(*stored));
}

void AppLanguageNotifier::setLanguage(AppLanguage language)
{
    // The state changes first, so a write error below does not undo the user's choice.
    setState(language);
    try {
        _store.setString(QLatin1String(prefkeys::appLanguage), appLanguageName(language));
    } catch (const PreferencesError &e) {
        logLine(QStringLiteral("AppLanguageNotifier"),
                QStringLiteral("Cannot store the language: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tarnquill
