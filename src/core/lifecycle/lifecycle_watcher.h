#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace tarnquill {

// Runs the orderly shutdown when the user closes the main window: every registered stop
// step starts at once, each may take at most 1.2 s and all together at most 2 s; then the
// window is destroyed, whatever the steps did. A second close request while this runs is
// ignored.
class LifecycleWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShuttingDown READ isShuttingDown NOTIFY isShuttingDownChanged)
public:
    using Step = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::milliseconds stepLimit{1200};
    static constexpr std::chrono::milliseconds totalLimit{2000};

    explicit LifecycleWatcher(QObject *parent = nullptr);

    // Steps run in the order they were registered; each is named in the log.
    void registerStep(const QString &name, Step step);

    bool isShuttingDown() const { return _isShuttingDown; }

    Q_INVOKABLE void onWindowClose();

signals:
    void isShuttingDownChanged();
    // Emitted once, when the window may go.
    void destroyWindowRequested();

private:
    struct NamedStep
    {
        QString name;
        Step step;
    };

    void _shutdownTask(const NamedStep &step, std::function<void()> finished);
    void _finish();

    std::vector<NamedStep> _steps;
    bool _isShuttingDown = false;
    bool _finished = false;
    QTimer _overallTimer;
};

} // namespace tarnquill
