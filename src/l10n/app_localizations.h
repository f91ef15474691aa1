#pragma once

#include "l10n/app_language.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tarnquill {

// The texts of one interface language. The named getters are the texts several screens
// share; every other text is chosen where it is shown, with pick(english, korean).
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    virtual QString languageCode() const = 0;
    bool isKorean() const { return languageCode() == QLatin1String("ko"); }
    QString pick(const QString &english, const QString &korean) const { return isKorean() ? korean : english; }

    virtual QString unknownDevice() const = 0;
    virtual QString unknownFile() const = 0;
    virtual QString currentTransfer() const = 0;
    virtual QString minimize() const = 0;
    virtual QString waitingForAcceptanceStatus() const = 0;
    virtual QString transferring() const = 0;
    virtual QString cancel() const = 0;
    virtual QString sendingTo(const QString &name) const = 0;

    // The texts for "en" or "ko"; any other code throws UnsupportedLocaleError.
    static const AppLocalizations &forLanguageCode(const QString &code);
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    QString languageCode() const override { return QStringLiteral("en"); }
    QString unknownDevice() const override { return QStringLiteral("Unknown Device"); }
    QString unknownFile() const override { return QStringLiteral("Unknown File"); }
    QString currentTransfer() const override { return QStringLiteral("Current Transfer"); }
    QString minimize() const override { return QStringLiteral("Minimize"); }
    QString waitingForAcceptanceStatus() const override { return QStringLiteral("Waiting for acceptance"); }
    QString transferring() const override { return QStringLiteral("TRANSFERRING"); }
    QString cancel() const override { return QStringLiteral("Cancel"); }
    QString sendingTo(const QString &name) const override { return QStringLiteral("Sending to ") + name; }
};

class AppLocalizationsKo final : public AppLocalizations
{
public:
    QString languageCode() const override { return QStringLiteral("ko"); }
    QString unknownDevice() const override { return QStringLiteral("알 수 없는 기기"); }
    QString unknownFile() const override { return QStringLiteral("알 수 없는 파일"); }
    QString currentTransfer() const override { return QStringLiteral("현재 전송"); }
    QString minimize() const override { return QStringLiteral("최소화"); }
    QString waitingForAcceptanceStatus() const override { return QStringLiteral("수락 대기 중"); }
    QString transferring() const override { return QStringLiteral("전송 중"); }
    QString cancel() const override { return QStringLiteral("취소"); }
    QString sendingTo(const QString &name) const override { return name + QStringLiteral("에게 전송 중"); }
};

class UnsupportedLocaleError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

namespace localization {

// The language part of a locale name ("ko-KR", "ko_KR" -> "ko"), lower-cased, with
// deprecated codes replaced by their current ones ("iw" -> "he", "in" -> "id").
QString languageCodeOf(const QString &localeName);
bool isSupported(const QString &localeName);
// "en" or "ko": the stored choice when it names one, otherwise the first of the platform's
// preferred languages that is supported, otherwise English.
QString resolveLanguageCode(AppLanguage choice, const QStringList &preferredLanguages);

} // namespace localization

} // namespace tarnquill
