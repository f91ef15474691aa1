/*
 * Owns the QML engine, the main window and the objects QML reaches as singletons. The theme and
 * router are built with the shell. The screen models are built on first access from the
 * container's notifiers, unless use* methods supplied them before. load() registers the singletons
 * once per process and tags its engine with this shell so that the singleton factories can find
 * it. It then loads the root QML and wires FTP-browser requests into the router and window closing
 * into the lifecycle watcher. show() sizes and centres the window, and _destroyWindow() tears the
 * window down when the lifecycle watcher asks for it.
 */
#include "app/app_shell.h"

#include "app/app_router.h"
#include "app/app_theme.h"
#include "core/app_container.h"
#include "core/lifecycle/lifecycle_watcher.h"
#include "core/log.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/screens/pairing_prompt.h"
#include "features/home/screens/qr_connection_model.h"
#include "features/home/screens/radar_model.h"
#include "features/home/screens/send_flow_model.h"
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"
#include "features/transfer/screens/receipt_prompt.h"
#include "features/transfer/screens/transfer_screen_model.h"
#include "l10n/active_localization.h"
#include "platform/system_settings.h"
#include "platform/window_close_guard.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QScreen>

#include <functional>
#include <mutex>

namespace tarnquill {

namespace {

// Tag for this file's log lines.
const QString component = QStringLiteral("AppShell");
// Name of the dynamic engine property that holds the shell the engine belongs to.
constexpr char shellProperty[] = "tarnquillShell";

// QML singletons are registered once per process; each engine finds its own shell, so
// several windows (as in tests) each see their own container.
void registerSingleton(const char *name, std::function<QObject *(AppShell &)> pick)
{
    // The factory runs per engine and reads that engine's shell. An engine without the property
    // gets null. CppOwnership stops the QML engine from deleting an object the shell or container
    // owns.
    qmlRegisterSingletonType<QObject>(
        "Tarnquill.Core", 1, 0, name, [pick](QQmlEngine *engine, QJSEngine *) -> QObject * {
            auto *shell = qobject_cast<AppShell *>(engine->property(shellProperty).value<QObject *>());
            if (!shell)
                return nullptr;
            QObject *object = pick(*shell);
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
            return object;
        });
}

void prepareQmlOnce()
{
    static std::once_flag once;
    // call_once keeps a second shell or engine from registering the singletons again or resetting
    // the style.
    std::call_once(once, [] {
        // The style can be chosen only once per process, before any control is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerSingleton("App", [](AppShell &shell) { return &shell; });
        registerSingleton("L10n", [](AppShell &shell) { return &shell.container().localization(); });
        registerSingleton("Theme", [](AppShell &shell) { return &shell.theme(); });
        registerSingleton("Router", [](AppShell &shell) { return &shell.router(); });
        registerSingleton("TransferModel", [](AppShell &shell) { return &shell.transferModel(); });
        registerSingleton("Pairing", [](AppShell &shell) { return &shell.pairing(); });
        registerSingleton("Receipt", [](AppShell &shell) { return &shell.receipt(); });
        registerSingleton("Radar", [](AppShell &shell) { return &shell.radar(); });
        registerSingleton("QrConnection", [](AppShell &shell) { return &shell.qrConnection(); });
        registerSingleton("SendFlow", [](AppShell &shell) { return &shell.sendFlow(); });
    });
}

} // namespace

// The router starts from the default platform route "/", so it begins at "/radar".
AppShell::AppShell(AppContainer &container, QObject *parent)
    : QObject(parent), _container(container), _theme(std::make_unique<ThemeProvider>()),
      _router(std::make_unique<AppRouter>())
{}

AppShell::~AppShell() = default;

PairingPrompt &AppShell::pairing()
{
    // Built on first use. Later calls return the same object.
    if (!_pairing)
        _pairing = std::make_unique<PairingPrompt>(_container.connectionNotifier(), _container.transferNotifier(),
                                                   _container.localization());
    return *_pairing;
}

// Replaces what transferModel() would build itself.
void AppShell::useTransferModel(std::unique_ptr<TransferScreenModel> model)
{
    _transferModel = std::move(model);
}

void AppShell::useRadarModel(std::unique_ptr<RadarModel> model)
{
    _radar = std::move(model);
}

RadarModel &AppShell::radar()
{
    if (!_radar)
        _radar = std::make_unique<RadarModel>(RadarModel::Dependencies{
            _container.discoveryNotifier(), _container.deviceNameNotifier(), _container.p2pNotifier(),
            _container.nearbyNotifier(), _container.transferModeNotifier(), _container.localization()});
    return *_radar;
}

QrConnectionModel &AppShell::qrConnection()
{
    if (!_qrConnection)
        _qrConnection = std::make_unique<QrConnectionModel>(QrConnectionModel::Dependencies{
            _container.deviceIdNotifier(), _container.deviceNameNotifier(), _container.localIpNotifier(),
            _container.connectionNotifier(), _container.ftpServerNotifier(), _container.transferModeNotifier(),
            _container.discoveryNotifier(), _container.wifiDiscoveryNotifier(), _container.p2pDiscoveryNotifier(),
            _container.bluetoothDiscoveryNotifier(), _container.localization()});
    return *_qrConnection;
}

void AppShell::useSendFlow(std::unique_ptr<SendFlowModel> model)
{
    _sendFlow = std::move(model);
}

SendFlowModel &AppShell::sendFlow()
{
    // radar() here creates the radar model if needed, so the send flow and the Radar singleton
    // share one instance.
    if (!_sendFlow)
        _sendFlow = std::make_unique<SendFlowModel>(SendFlowModel::Dependencies{
            radar(), _container.transferNotifier(), _container.transferActionNotifier(),
            _container.transferModeNotifier(), _container.connectionNotifier(), _container.ftpServerNotifier(),
            _container.discoveryNotifier(), _container.localIpNotifier(), _container.localization(),
            systemSettings::openInBrowser, systemSettings::openHotspotSettings});
    return *_sendFlow;
}

ReceiptPrompt &AppShell::receipt()
{
    if (!_receipt)
        _receipt = std::make_unique<ReceiptPrompt>(ReceiptPrompt::Dependencies{
            _container.transferNotifier(), _container.connectionNotifier(), _container.downloadPathNotifier(),
            _container.useDefaultPathNotifier(), *_container.platform().folders, _container.localization()});
    return *_receipt;
}

TransferScreenModel &AppShell::transferModel()
{
    if (!_transferModel)
        _transferModel = std::make_unique<TransferScreenModel>(
            _container.transferNotifier(), _container.connectionNotifier(), _container.localization());
    return *_transferModel;
}

QString AppShell::version() const
{
    return _container.version().current();
}

QString AppShell::windowTitle() const
{
    // For example, a current version "1.2" gives "Tarnquill 1.2".
    return QStringLiteral("Tarnquill ") + version();
}

bool AppShell::load()
{
    prepareQmlOnce();
    QGuiApplication::setFont(QFont(QLatin1String(AppTheme::fontFamily)));

    _engine = std::make_unique<QQmlApplicationEngine>();
    // Set before load() so that singleton factories called while the QML loads already find this
    // shell.
    _engine->setProperty(shellProperty, QVariant::fromValue<QObject *>(this));
    _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    _engine->load(QUrl(QLatin1String(rootUrl)));

    const auto roots = _engine->rootObjects();
    // Load fails when there is no root object or the first root is not a QQuickWindow. The engine
    // is kept either way.
    _window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!_window) {
        logLine(component, QStringLiteral("The main window could not be loaded."));
        return false;
    }

    // The FTP route ends in the FTP explorer, with where to connect.
    connect(&_container.transferNotifier(), &TransferNotifier::ftpBrowserRequested, this,
            [this](const QVariantMap &arguments) { _router->push(QStringLiteral("/ftp-browser"), arguments); });

    auto &lifecycle = _container.lifecycleWatcher();
    // Closing the window is handed to the lifecycle watcher, which decides whether and when to ask
    // for destruction.
    _closeGuard = std::make_unique<WindowCloseGuard>(_window, [&lifecycle] { lifecycle.onWindowClose(); });
    // Queued: the window must not be destroyed inside its own close event.
    connect(&lifecycle, &LifecycleWatcher::destroyWindowRequested, this, &AppShell::_destroyWindow,
            Qt::QueuedConnection);
    return true;
}

void AppShell::show()
{
    // Before a successful load there is no window, and show() does nothing.
    if (!_window)
        return;
    _window->resize(windowWidth, windowHeight);
    if (QScreen *screen = _window->screen()) {
        const QRect area = screen->availableGeometry();
        // Places the window's centre on the centre of the screen's available area.
        _window->setPosition(area.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    _window->setTitle(windowTitle());
    _window->show();
    _window->requestActivate();
}

void AppShell::_destroyWindow()
{
    // The guard goes first, while the window still exists, and the window is hidden before the
    // engine reset destroys it.
    _closeGuard.reset();
    if (_window)
        _window->hide();
    // The engine owns the window; it goes with it.
    _engine.reset();
    emit windowDestroyed();
}

} // namespace tarnquill
