#pragma once

#include "core/signal_waiter.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

namespace tarnquill {

class TimeoutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Awaits `task` for at most `limit`; throws TimeoutError("<what> timed out after N ms")
// when it takes longer (the task itself runs on to its end), or rethrows its failure.
inline QCoro::Task<void> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds limit, QString what)
{
    SignalWaiter waiter{limit};
    auto failure = std::make_shared<std::exception_ptr>();
    QPointer<SignalWaiter> target(&waiter);
    task.then([target] { if (target) target->finish(0); },
              [target, failure](const std::exception &) {
                  *failure = std::current_exception();
                  if (target)
                      target->finish(1);
              });
    const int outcome = co_await waiter.result();
    if (outcome == SignalWaiter::timedOut)
        throw TimeoutError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()).toStdString());
    if (*failure)
        std::rethrow_exception(*failure);
}

} // namespace tarnquill
