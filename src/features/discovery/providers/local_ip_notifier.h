#pragma once

#include "core/state_holder.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tarnquill {

// This computer's addresses, best first ("Disconnected" when it has none), kept fresh: 2 s
// after every connectivity change the system reports, or, where no connectivity backend
// loads, by looking again every few seconds and publishing only a changed list.
class LocalIpNotifier : public Notifier<QStringList>
{
    Q_OBJECT
public:
    struct Options
    {
        std::function<QStringList()> source; // empty: the system's interfaces
        std::chrono::milliseconds settleDelay{2000};
        std::chrono::milliseconds pollInterval{5000};
        bool watchSystem = true;
    };

    explicit LocalIpNotifier(Options options, QObject *parent = nullptr);
    LocalIpNotifier() : LocalIpNotifier(Options{}) {}

    const QStringList &addresses() const { return state(); }
    // A connectivity change: refresh after the settle delay.
    void connectivityChanged();

private:
    void _refresh(bool onlyWhenChanged);

    Options _options;
    QTimer _poll;
};

} // namespace tarnquill
