/*
 * Keeps one window open when a close is requested: its Close events are ignored and consumed, and
 * the stored callback runs instead, so the app can shut down first and destroy the window itself.
 */
#include "platform/window_close_guard.h"

#include <QEvent>

namespace tarnquill {

WindowCloseGuard::WindowCloseGuard(QWindow *window, std::function<void()> onCloseRequested, QObject *parent)
    : QObject(parent), _window(window), _onCloseRequested(std::move(onCloseRequested))
{
    window->installEventFilter(this);
}

bool WindowCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Close) {
        event->ignore();
        _onCloseRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnquill
