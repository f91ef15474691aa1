#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnquill {

// The interface language the user chose; `system` follows the platform.
enum class AppLanguage { system, english, korean };

// "system", "english", "korean": the stored form.
QString appLanguageName(AppLanguage language);
// The value whose name equals `name`; any other text reads as `system`.
AppLanguage appLanguageFromName(const QString &name);
// "en" or "ko"; nothing for `system`, where the platform decides.
std::optional<QString> appLanguageCode(AppLanguage language);

} // namespace tarnquill
