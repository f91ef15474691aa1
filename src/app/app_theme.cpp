/*
 * Builds the colour set for one brightness and screen family. The brightness picks the text and
 * divider colours. The family picks the seed colour and, together with the brightness, the surface
 * and background. Neon is treated as dark whatever brightness is asked for.
 */
#include "app/app_theme.h"

namespace tarnquill {

ThemeData AppTheme::getTheme(ThemeBrightness brightness, ThemeModeType mode)
{
    // Neon's background is the same for both brightnesses, so its text and divider colours follow
    // the dark choice.
    const bool dark = brightness == ThemeBrightness::dark || mode == ThemeModeType::neon;
    ThemeData theme;
    theme.dark = dark;
    theme.foreground = dark ? QColor(Qt::white) : QColor(0xFF0F172A);
    theme.divider = dark ? QColor(0xFF334155) : QColor(0xFFE2E8F0);
    switch (mode) {
    case ThemeModeType::standard:
        theme.seed = QColor(0xFF1392EC);
        theme.surface = dark ? QColor(0xFF192833) : QColor(Qt::white);
        theme.background = dark ? QColor(0xFF101A22) : QColor(0xFFF6F7F8);
        break;
    case ThemeModeType::neon:
        theme.seed = QColor(0xFF00FFFF);
        // This is a translucent white with alpha qRound(255 * 0.05) = qRound(12.75) = 13 of 255,
        // so the surface only slightly lightens what lies beneath it.
        theme.surface = QColor(255, 255, 255, qRound(255 * 0.05));
        theme.background = QColor(0xFF0F172A);
        break;
    case ThemeModeType::success:
        theme.seed = QColor(0xFF0DF259);
        theme.surface = dark ? QColor(0xFF192833) : QColor(Qt::white);
        theme.background = dark ? QColor(0xFF162218) : QColor(0xFFF6F7F8);
        break;
    }
    return theme;
}

} // namespace tarnquill
