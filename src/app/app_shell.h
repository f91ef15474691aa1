#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace tarnquill {

class AppContainer;
class AppRouter;
class PairingPrompt;
class QrConnectionModel;
class RadarModel;
class ReceiptPrompt;
class SendFlowModel;
class ThemeProvider;
class TransferScreenModel;
class WindowCloseGuard;

// The window face of the core: loads the root QML over the container's holders, shows
// the main window at 1200 x 800 in the middle of the screen, and hands its close button
// to the orderly shutdown.
class AppShell : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    static constexpr int windowWidth = 1200;
    static constexpr int windowHeight = 800;
    static constexpr char rootUrl[] = "qrc:/qt/qml/Tarnquill/Main.qml";

    explicit AppShell(AppContainer &container, QObject *parent = nullptr);
    ~AppShell() override;

    // Creates the window (hidden). False, with the reason logged, when the QML fails to load.
    bool load();
    // Sizes, centres, shows and focuses the window.
    void show();

    QQuickWindow *window() const { return _window; }
    // Null once the window has been destroyed.
    QQmlApplicationEngine *engine() { return _engine.get(); }
    AppContainer &container() { return _container; }
    ThemeProvider &theme() { return *_theme; }
    AppRouter &router() { return *_router; }
    // Made with the window: it watches the session and transfer holders.
    TransferScreenModel &transferModel();
    // Shows another model on the transfer screens (pictures of fixed states); before load().
    void useTransferModel(std::unique_ptr<TransferScreenModel> model);
    void useRadarModel(std::unique_ptr<RadarModel> model);
    PairingPrompt &pairing();
    ReceiptPrompt &receipt();
    RadarModel &radar();
    QrConnectionModel &qrConnection();
    SendFlowModel &sendFlow();
    // Another send flow (tests: a browser stand-in, a short portal check); before load().
    void useSendFlow(std::unique_ptr<SendFlowModel> model);

    QString windowTitle() const;
    QString version() const;

signals:
    // The shutdown is over and the window is gone.
    void windowDestroyed();

private:
    void _destroyWindow();

    AppContainer &_container;
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<AppRouter> _router;
    std::unique_ptr<TransferScreenModel> _transferModel;
    std::unique_ptr<PairingPrompt> _pairing;
    std::unique_ptr<ReceiptPrompt> _receipt;
    std::unique_ptr<RadarModel> _radar;
    std::unique_ptr<QrConnectionModel> _qrConnection;
    std::unique_ptr<SendFlowModel> _sendFlow;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QPointer<QQuickWindow> _window;
    std::unique_ptr<WindowCloseGuard> _closeGuard;
};

} // namespace tarnquill
