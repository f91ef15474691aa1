#pragma once

#include "core/state_holder.h"
#include "features/discovery/logic/discovered_device.h"

namespace tarnquill {

// How this device connects: FTP, "Auto transfer" (Wi-Fi Direct) or App-to-App (Nearby).
class TransferModeNotifier : public Notifier<TransferMode>
{
    Q_OBJECT
public:
    explicit TransferModeNotifier(QObject *parent = nullptr) : Notifier(TransferMode::wifiDirect, parent) {}
    TransferMode mode() const { return state(); }
    void setMode(TransferMode mode)
    {
        if (mode != state())
            setState(mode);
    }
};

} // namespace tarnquill
