/*
 * Supplies the platform's interface languages, in preference order, from Qt's system locale.
 */
#include "platform/system_locale.h"

#include <QLocale>

namespace tarnquill {

QStringList QtSystemLocale::preferredLanguages() const
{
    return QLocale::system().uiLanguages();
}

} // namespace tarnquill
