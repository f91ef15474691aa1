#pragma once

#include "core/state_holder.h"
#include "l10n/app_language.h"

namespace tarnquill {

class PreferencesStore;

// The interface language the user chose, kept under "app_language".
class AppLanguageNotifier : public Notifier<AppLanguage>
{
    Q_OBJECT
public:
    AppLanguageNotifier(PreferencesStore &store, QObject *parent = nullptr);

    // Takes effect at once; the choice is stored afterwards. A failed write is logged and
    // the choice stays in force for this run.
    void setLanguage(AppLanguage language);

private:
    void _load();

    PreferencesStore &_store;
};

} // namespace tarnquill
