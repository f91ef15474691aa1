#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace tarnquill {

// Keeps a window open when its close button is pressed and tells the app instead, so that
// the app can stop its services first and destroy the window itself.
class WindowCloseGuard : public QObject
{
    Q_OBJECT
public:
    WindowCloseGuard(QWindow *window, std::function<void()> onCloseRequested, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> _window;
    std::function<void()> _onCloseRequested;
};

} // namespace tarnquill
