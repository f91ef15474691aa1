/*
 * Runs the shutdown that follows a window close: all registered steps start together, and each
 * reports back exactly once through a settle callback that counts down a shared counter. The
 * window is released by _finish() when the counter reaches zero or when the overall timer fires,
 * whichever comes first. _finished makes every later arrival a no-op.
 */
#include "core/lifecycle/lifecycle_watcher.h"

#include "core/log.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace tarnquill {

namespace {
const QString component = QStringLiteral("LifecycleWatcher");
} // namespace

LifecycleWatcher::LifecycleWatcher(QObject *parent) : QObject(parent)
{
    _overallTimer.setSingleShot(true);
    // Fires only if some step has not settled within totalLimit. The _finished check covers a
    // time-out that was already queued when the last step settled.
    connect(&_overallTimer, &QTimer::timeout, this, [this] {
        if (_finished)
            return;
        logLine(component, QStringLiteral("Shutdown timed out. Destroying window."));
        _finish();
    });
}

void LifecycleWatcher::registerStep(const QString &name, Step step)
{
    _steps.push_back({name, std::move(step)});
}

void LifecycleWatcher::onWindowClose()
{
    // A repeated close while shutting down returns here, so steps never start twice.
    if (_isShuttingDown)
        return;
    _isShuttingDown = true;
    emit isShuttingDownChanged();
    logLine(component, QStringLiteral("Window close requested. Stopping services..."));

    // With no steps the window is released at once and the overall timer is never started.
    if (_steps.empty()) {
        _finish();
        return;
    }
    _overallTimer.start(totalLimit);
    // The counter is shared by the callbacks rather than held in a member, and self is a QPointer,
    // so a step that settles after the watcher is gone touches nothing.
    auto pending = std::make_shared<std::size_t>(_steps.size());
    QPointer<LifecycleWatcher> self(this);
    // Copy: a step may register further steps while shutdown runs; they are not awaited.
    const auto steps = _steps;
    for (const auto &step : steps) {
        _shutdownTask(step, [self, pending] {
            if (--*pending == 0 && self && !self->_finished)
                self->_finish();
        });
    }
}

void LifecycleWatcher::_shutdownTask(const NamedStep &step, std::function<void()> finished)
{
    // The first of success, failure or the per-step time-out wins. Later ones return early, so
    // each step decrements the counter exactly once.
    auto settled = std::make_shared<bool>(false);
    auto settle = [settled, name = step.name, finished = std::move(finished)](std::optional<QString> error) {
        if (*settled)
            return;
        *settled = true;
        if (error)
            logLine(component, name + QStringLiteral(" failed during shutdown: ") + *error);
        finished();
    };

    // The timer uses this as its context, so it is dropped if the watcher is destroyed first.
    QTimer::singleShot(stepLimit, this,
                       [settle] { settle(QStringLiteral("timed out after %1 ms").arg(stepLimit.count())); });
    // A step that throws before handing back a task is settled here as a failure instead of
    // escaping onWindowClose.
    try {
        step.step().then([settle] { settle(std::nullopt); },
                         [settle](const std::exception &e) { settle(QString::fromUtf8(e.what())); });
    } catch (const std::exception &e) {
        settle(QString::fromUtf8(e.what()));
    }
}

void LifecycleWatcher::_finish()
{
    // Set before anything else so that steps settling afterwards and the overall timer both find
    // the work done.
    _finished = true;
    _overallTimer.stop();
    logLine(component, QStringLiteral("Services stopped. Destroying window."));
    // Never from inside the close request itself: the window must outlive its own event.
    QMetaObject::invokeMethod(this, &LifecycleWatcher::destroyWindowRequested, Qt::QueuedConnection);
}

} // namespace tarnquill
