#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tarnquill {

class AppLanguageNotifier;
class SystemLocale;

// The texts of the language in force: the user's choice, or the platform's preferred
// languages when the choice is "system". C++ reads localizations(); QML binds to the
// properties, which all change together when the language does.
class ActiveLocalization : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(bool korean READ korean NOTIFY languageChanged)
    Q_PROPERTY(QString unknownDevice READ unknownDevice NOTIFY languageChanged)
    Q_PROPERTY(QString unknownFile READ unknownFile NOTIFY languageChanged)
    Q_PROPERTY(QString currentTransfer READ currentTransfer NOTIFY languageChanged)
    Q_PROPERTY(QString minimize READ minimize NOTIFY languageChanged)
    Q_PROPERTY(QString waitingForAcceptanceStatus READ waitingForAcceptanceStatus NOTIFY languageChanged)
    Q_PROPERTY(QString transferring READ transferring NOTIFY languageChanged)
    Q_PROPERTY(QString cancel READ cancel NOTIFY languageChanged)
public:
    ActiveLocalization(AppLanguageNotifier &language, std::shared_ptr<SystemLocale> systemLocale,
                       QObject *parent = nullptr);

    const AppLocalizations &localizations() const { return *_active; }

    QString languageCode() const { return _active->languageCode(); }
    bool korean() const { return _active->isKorean(); }
    QString unknownDevice() const { return _active->unknownDevice(); }
    QString unknownFile() const { return _active->unknownFile(); }
    QString currentTransfer() const { return _active->currentTransfer(); }
    QString minimize() const { return _active->minimize(); }
    QString waitingForAcceptanceStatus() const { return _active->waitingForAcceptanceStatus(); }
    QString transferring() const { return _active->transferring(); }
    QString cancel() const { return _active->cancel(); }
    Q_INVOKABLE QString sendingTo(const QString &name) const { return _active->sendingTo(name); }

    // The name of the user's choice ("system", "english", "korean"), for the settings screen.
    Q_INVOKABLE QString choice() const;
    Q_INVOKABLE void choose(const QString &languageName);

signals:
    void languageChanged();

private:
    void _resolve();

    AppLanguageNotifier &_language;
    std::shared_ptr<SystemLocale> _systemLocale;
    const AppLocalizations *_active = nullptr;
};

} // namespace tarnquill
