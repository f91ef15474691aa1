#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace tarnquill {

// Lets a coroutine wait for the first of several events, or a time-out: "connected, or an
// error, or 5 s". Each event is connected with a code; wait() returns the code of the one
// that came first, or timedOut. Keep the waiter alive until wait() returns.
class SignalWaiter : public QObject
{
    Q_OBJECT
public:
    static constexpr int timedOut = -1;

    explicit SignalWaiter(std::chrono::milliseconds timeout = std::chrono::milliseconds::max())
    {
        if (timeout != std::chrono::milliseconds::max()) {
            _timer.setSingleShot(true);
            connect(&_timer, &QTimer::timeout, this, [this] { finish(timedOut); });
            _timer.start(timeout);
        }
    }

    template <typename Sender, typename Signal> void finishOn(Sender *sender, Signal signal, int code)
    {
        connect(sender, signal, this, [this, code] { finish(code); });
    }

    void finish(int code)
    {
        if (_done)
            return;
        _done = true;
        _code = code;
        _timer.stop();
        emit finished();
    }

    bool isDone() const { return _done; }

    QCoro::Task<int> wait()
    {
        if (!_done)
            co_await qCoro(this, &SignalWaiter::finished);
        co_return _code;
    }

signals:
    void finished();

private:
    QTimer _timer;
    bool _done = false;
    int _code = timedOut;
};

} // namespace tarnquill
