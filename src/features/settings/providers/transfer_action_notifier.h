#pragma once

#include "core/state_holder.h"

#include <QObject>

namespace tarnquill {

class PreferencesStore;

// What tapping a device does by default. The order is the stored index.
enum class TransferAction { alwaysAsk = 0, standard = 1, webPortal = 2, smart = 3 };

class TransferActionNotifier : public Notifier<TransferAction>
{
    Q_OBJECT
    Q_PROPERTY(int action READ actionIndex NOTIFY changed)
public:
    explicit TransferActionNotifier(PreferencesStore &store, QObject *parent = nullptr);

    // Takes effect at once, then is stored; a failed write is logged.
    void setAction(TransferAction action);
    Q_INVOKABLE void setActionIndex(int index);
    int actionIndex() const { return int(state()); }

private:
    void _load();

    PreferencesStore &_store;
};

} // namespace tarnquill
