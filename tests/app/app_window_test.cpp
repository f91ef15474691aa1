#include "app/app_shell.h"
#include "core/logic/app_version.h"
#include "core/preferences_store.h"
#include "features/connection/providers/device_id_notifier.h"
#include "l10n/active_localization.h"
#include "support/test_support.h"

#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace tarnquill;

namespace {

// Collects every warning Qt reports (QML errors and binding warnings among them) while
// it lives.
class WarningCollector
{
public:
    WarningCollector()
    {
        _active = this;
        _previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_active && type != QtDebugMsg && type != QtInfoMsg)
            _active->lines.append(message);
        if (_active && _active->_previous)
            _active->_previous(type, context, message);
    }
    static inline WarningCollector *_active = nullptr;
    QtMessageHandler _previous = nullptr;
};

// Items made by a Repeater have a visual parent but no QObject parent, so the search
// walks the item tree.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QString textOf(QQuickItem *root, const QString &objectName)
{
    auto *item = findItem(root, objectName);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
}

QString textOf(QQuickWindow *window, const QString &objectName)
{
    return textOf(window->contentItem(), objectName);
}

QStringList tabLabels(QQuickWindow *window)
{
    QStringList labels;
    for (const char *key : {"radar", "history", "files", "settings"})
        labels.append(textOf(window, QString::fromLatin1(key) + QStringLiteral("Tab")));
    return labels;
}

const QStringList english{"Radar", "History", "My Files", "Settings"};
const QStringList korean{"레이더", "기록", "내 파일", "설정"};

} // namespace

class AppWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void theWindowOpensWithoutQmlWarnings()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        container->deviceIdNotifier().initialize();

        WarningCollector warnings;
        AppShell shell(*container);
        QVERIFY(shell.load());
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));
        QTest::qWait(50);

        QCOMPARE(warnings.lines, QStringList());
        QCOMPARE(shell.window()->size(), QSize(1200, 800));
        QCOMPARE(shell.window()->title(), QStringLiteral("Tarnquill ") + AppVersion::format(AppVersion::builtIn()));
        const QRect area = shell.window()->screen()->availableGeometry();
        const QPoint offCentre = shell.window()->geometry().center() - area.center();
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
        QCOMPARE(shell.window()->color(), QColor(0xFF101A22));
        QCOMPARE(tabLabels(shell.window()), english);
    }

    void switchingToKoreanRelabelsEverythingAtOnce()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        QCOMPARE(tabLabels(shell.window()), english);

        container->localization().choose(QStringLiteral("korean"));
        QCOMPARE(tabLabels(shell.window()), korean);
        auto *settingsPage = findItem(shell.window()->contentItem(), QStringLiteral("settingsPage"));
        QVERIFY(settingsPage);
        QCOMPARE(textOf(settingsPage, QStringLiteral("pageTitle")), QStringLiteral("설정"));

        container->localization().choose(QStringLiteral("english"));
        QCOMPARE(tabLabels(shell.window()), english);
    }

    void aStoredKoreanChoiceShowsFromTheFirstFrame()
    {
        test::Sandbox sandbox;
        sandbox.locale->languages = {QStringLiteral("en-US")};
        PreferencesStore(sandbox.profile()).setString(QLatin1String(prefkeys::appLanguage), QStringLiteral("korean"));
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        QCOMPARE(tabLabels(shell.window()), korean);
    }

    void closingRunsTheShutdownThenDestroysTheWindow()
    {
        test::Sandbox sandbox;
        auto container = sandbox.container();
        AppShell shell(*container);
        QVERIFY(shell.load());
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));

        QSignalSpy destroyed(&shell, &AppShell::windowDestroyed);
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Window close requested. Stopping services...");
        QTest::ignoreMessage(QtDebugMsg, "LifecycleWatcher: Services stopped. Destroying window.");
        QVERIFY(!shell.window()->close());
        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(shell.window() == nullptr);
    }
};

int runAppWindowTest(int argc, char **argv)
{
    AppWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_window_test.moc"
