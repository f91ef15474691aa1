#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace tarnquill {

// Lets a coroutine wait for the first of several events, or a time-out: "connected, or an
// error, or 5 s". Each event is connected with a code; `co_await waiter` gives the code of
// the one that came first, or timedOut.
//
// The coroutine is resumed from the event loop, never from inside the signal that
// finished the wait: the waiter usually lives in the coroutine's own frame, and resuming
// inline could destroy it (or the sender) while that signal is still being delivered.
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

    ~SignalWaiter() override { *_alive = false; }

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
        if (_waiting) {
            QTimer::singleShot(0, QCoreApplication::instance(), [alive = _alive, handle = _waiting] {
                if (*alive)
                    handle.resume();
            });
        }
    }

    bool isDone() const { return _done; }

    struct Awaiter
    {
        SignalWaiter *waiter;
        bool await_ready() const noexcept { return waiter->_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->_waiting = handle; }
        int await_resume() const noexcept { return waiter->_code; }
    };

    // `const int code = co_await waiter.result();`
    Awaiter result() { return Awaiter{this}; }

private:
    QTimer _timer;
    bool _done = false;
    int _code = timedOut;
    std::coroutine_handle<> _waiting;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tarnquill
