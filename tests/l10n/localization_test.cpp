/*
 * Checks how the app language is chosen from a stored preference and the platform's language list,
 * and how locale strings reduce to canonical language codes. It also checks that named texts exist
 * in English and Korean while other codes throw, and that choosing a language changes the shown
 * texts at once and is stored. Each test builds its own test::Sandbox and container. Within one
 * test, a second container from the same sandbox reads back what the first one stored. This class
 * runs standalone through QTEST_GUILESS_MAIN.
 */
#include "core/preferences_store.h"
#include "core/providers/app_language_notifier.h"
#include "l10n/active_localization.h"
#include "l10n/app_localizations.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

class LocalizationTest : public QObject
{
    Q_OBJECT

private slots:
    // A stored "korean" or "english" wins over the platform. "system", no value, unknown text,
    // empty text and wrongly cased names all follow the platform list, falling back to "en". For
    // example, {"fr-FR","ko-KR"} passes over French and gives "ko", while {"fr-FR","fr"} and an
    // empty list give "en".
    void activeLanguage_data()
    {
        QTest::addColumn<QVariant>("stored"); // null: absent
        QTest::addColumn<QStringList>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored korean beats the platform") << QVariant("korean") << QStringList{"en-US"} << "ko";
        QTest::newRow("stored english beats the platform") << QVariant("english") << QStringList{"ko-KR"} << "en";
        QTest::newRow("system: French then Korean") << QVariant("system") << QStringList{"fr-FR", "ko-KR"} << "ko";
        QTest::newRow("system: French only") << QVariant("system") << QStringList{"fr-FR", "fr"} << "en";
        QTest::newRow("absent follows the platform") << QVariant() << QStringList{"ko"} << "ko";
        QTest::newRow("unknown text is system") << QVariant("klingon") << QStringList{"ko_KR"} << "ko";
        QTest::newRow("empty text is system") << QVariant("") << QStringList{"de", "en-GB"} << "en";
        QTest::newRow("names are case-sensitive") << QVariant("Korean") << QStringList{"en"} << "en";
        QTest::newRow("no platform languages") << QVariant() << QStringList{} << "en";
    }

    void activeLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, platform);
        QFETCH(QString, expected);
        test::Sandbox sandbox;
        // The platform languages and any stored preference are both put in place before
        // sandbox.container() is called.
        sandbox.locale->languages = platform;
        // Only an invalid QVariant skips the write. The empty-text row stores an empty string,
        // which must still be treated as "system".
        if (stored.isValid())
            PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::appLanguage), stored.toString());
        auto container = sandbox.container();
        QCOMPARE(container->localization().languageCode(), expected);
        // The active localization and the AppLocalizations it hands out must report the same code.
        QCOMPARE(container->localization().localizations().languageCode(), expected);
    }

    // Codes are lowercased and stripped of region, script and POSIX encoding suffixes. The legacy
    // codes iw and in become he and id. In these rows only en and ko are supported, so the mapped
    // he, id and zh are still unsupported.
    void languageCodesAreCanonical_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("supported");
        QTest::newRow("plain") << "ko"
                               << "ko" << true;
        QTest::newRow("region with dash") << "ko-KR"
                                          << "ko" << true;
        QTest::newRow("posix form") << "en_US.UTF-8"
                                    << "en" << true;
        QTest::newRow("upper case") << "EN"
                                    << "en" << true;
        QTest::newRow("legacy hebrew") << "iw-IL"
                                       << "he" << false;
        QTest::newRow("legacy indonesian") << "in"
                                           << "id" << false;
        QTest::newRow("script subtag") << "zh-Hant-TW"
                                       << "zh" << false;
    }

    void languageCodesAreCanonical()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QFETCH(bool, supported);
        QCOMPARE(localization::languageCodeOf(locale), code);
        QCOMPARE(localization::isSupported(locale), supported);
    }

    void namedTextsInBothLanguages()
    {
        const auto &en = AppLocalizations::forLanguageCode(QStringLiteral("en"));
        const auto &ko = AppLocalizations::forLanguageCode(QStringLiteral("ko"));
        QCOMPARE(en.unknownDevice(), QStringLiteral("Unknown Device"));
        QCOMPARE(ko.unknownDevice(), QStringLiteral("알 수 없는 기기"));
        QCOMPARE(en.transferring(), QStringLiteral("TRANSFERRING"));
        QCOMPARE(ko.waitingForAcceptanceStatus(), QStringLiteral("수락 대기 중"));
        QCOMPARE(en.sendingTo(QStringLiteral("Mina")), QStringLiteral("Sending to Mina"));
        QCOMPARE(ko.sendingTo(QStringLiteral("Mina")), QStringLiteral("Mina에게 전송 중"));
        // pick returns its first argument under English and its second under Korean.
        QCOMPARE(en.pick(QStringLiteral("Radar"), QStringLiteral("레이더")), QStringLiteral("Radar"));
        QCOMPARE(ko.pick(QStringLiteral("Radar"), QStringLiteral("레이더")), QStringLiteral("레이더"));
    }

    // forLanguageCode must throw UnsupportedLocaleError for a code with no texts. Only the start
    // of the message is checked, and QVERIFY2 prints the full message when it differs.
    void anUnsupportedCodeIsRefused()
    {
        try {
            AppLocalizations::forLanguageCode(QStringLiteral("fr"));
            QFAIL("French texts do not exist");
        } catch (const UnsupportedLocaleError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(
                         QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"fr\"")),
                     e.what());
        }
    }

    void choosingALanguageAppliesAtOnceAndIsStored()
    {
        test::Sandbox sandbox;
        sandbox.locale->languages = {QStringLiteral("en-US")};
        {
            auto container = sandbox.container();
            auto &active = container->localization();
            QSignalSpy changed(&active, &ActiveLocalization::languageChanged);
            QCOMPARE(active.korean(), false);

            // Setting the language through AppLanguageNotifier must reach ActiveLocalization
            // immediately, with one signal, Korean texts, and "korean" written to preferences.
            container->appLanguageNotifier().setLanguage(AppLanguage::korean);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(active.korean(), true);
            QCOMPARE(active.cancel(), QStringLiteral("취소"));
            QCOMPARE(container->preferences().getString(QLatin1String(prefkeys::appLanguage)),
                     QStringLiteral("korean"));

            // Back to "system" on an English platform: English again, and stored as "system".
            active.choose(QStringLiteral("system"));
            QCOMPARE(changed.count(), 2);
            QCOMPARE(active.korean(), false);
            QCOMPARE(active.choice(), QStringLiteral("system"));

            // Choosing English while English is already shown changes no text.
            active.choose(QStringLiteral("english"));
            // The count stays at 2: choosing English while English is shown changes the stored
            // choice but emits no languageChanged.
            QCOMPARE(changed.count(), 2);
        }
        // A new container from the same sandbox reads the last choice back as
        // AppLanguage::english, so choose also wrote the preference.
        auto again = sandbox.container();
        QCOMPARE(again->appLanguageNotifier().state(), AppLanguage::english);
    }
};

QTEST_GUILESS_MAIN(LocalizationTest)

#include "localization_test.moc"
