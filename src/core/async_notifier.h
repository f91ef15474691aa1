#pragma once

#include "core/async_value.h"
#include "core/state_holder.h"

#include <exception>

namespace tarnquill {

// A holder whose value is loaded or stored: each operation goes loading -> data, or
// loading -> error when it throws. The error is kept in the state, not rethrown.
template <typename T> class AsyncNotifier : public Notifier<AsyncValue<T>>
{
public:
    explicit AsyncNotifier(QObject *parent = nullptr) : Notifier<AsyncValue<T>>(AsyncValue<T>::loading(), parent) {}

protected:
    template <typename Work> void runGuarded(Work &&work)
    {
        this->setState(AsyncValue<T>::loading());
        try {
            this->setState(AsyncValue<T>::data(work()));
        } catch (const std::exception &e) {
            this->setState(AsyncValue<T>::error(QString::fromUtf8(e.what())));
        }
    }
};

} // namespace tarnquill
