#pragma once

#include <QCoroTask>

#include <exception>
#include <utility>

namespace tarnquill::test {

// Runs a task to its end in a nested event loop and returns its result, rethrowing what
// it threw. (QCoro's own waitFor never returns when the task throws.)
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &e) -> QCoro::Task<void> {
            try {
                co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &e, std::optional<T> &out) -> QCoro::Task<void> {
            try {
                out = co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), error, result));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace tarnquill::test
