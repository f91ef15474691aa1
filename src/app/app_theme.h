#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace tarnquill {

enum class ThemeModeType { standard, neon, success };
enum class ThemeBrightness { light, dark };

// The colours one screen family is painted with.
struct ThemeData
{
    Q_GADGET
    Q_PROPERTY(QColor seed MEMBER seed CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
public:
    QColor seed;
    QColor surface;
    QColor background;
    QColor foreground;
    QColor divider;
    bool dark = true;
};

class AppTheme
{
public:
    static constexpr char fontFamily[] = "Inter";
    static ThemeData getTheme(ThemeBrightness brightness, ThemeModeType mode = ThemeModeType::standard);
};

// The themes the window uses, for QML. The app is always dark; the neon and success
// families paint the transfer progress and success screens.
class ThemeProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarnquill::ThemeData standard READ standard CONSTANT)
    Q_PROPERTY(tarnquill::ThemeData neon READ neon CONSTANT)
    Q_PROPERTY(tarnquill::ThemeData success READ success CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    using QObject::QObject;
    ThemeData standard() const { return AppTheme::getTheme(ThemeBrightness::dark, ThemeModeType::standard); }
    ThemeData neon() const { return AppTheme::getTheme(ThemeBrightness::dark, ThemeModeType::neon); }
    ThemeData success() const { return AppTheme::getTheme(ThemeBrightness::dark, ThemeModeType::success); }
    QString fontFamily() const { return QLatin1String(AppTheme::fontFamily); }
};

} // namespace tarnquill
