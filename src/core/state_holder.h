#pragma once

#include <QObject>

#include <utility>

namespace tarnquill {

// Base of every controller ("...Notifier"). A holder owns one immutable state record,
// replaces it whole on every change and emits changed(); observers never mutate it.
class StateHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <typename State> class Notifier : public StateHolder
{
public:
    using StateType = State;

    explicit Notifier(State initial, QObject *parent = nullptr) : StateHolder(parent), _state(std::move(initial)) {}

    const State &state() const { return _state; }

protected:
    void setState(State next)
    {
        _state = std::move(next);
        emit changed();
    }

private:
    State _state;
};

} // namespace tarnquill
