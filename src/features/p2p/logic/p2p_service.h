#pragma once

#include "features/transfer/logic/transfer_discovery.h"

#include <QCoroTask>
#include <QObject>

#include <vector>

namespace tarnquill {

// The platform's Wi-Fi Direct facility. Each operation says whether the platform did it.
class P2PService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void initialize() { _initialized = true; }
    bool isInitialized() const { return _initialized; }
    virtual QCoro::Task<bool> startDiscovery() = 0;
    virtual QCoro::Task<bool> stopDiscovery() = 0;
    virtual QCoro::Task<bool> connect() = 0;

signals:
    void peersChanged(const std::vector<tarnquill::WifiDirectPeer> &peers);
    void connectedDeviceChanged(const QString &info);

private:
    bool _initialized = false;
};

// This desktop has no Wi-Fi Direct: nothing is done, nothing is ever reported.
class UnavailableP2PService final : public P2PService
{
public:
    using P2PService::P2PService;
    QCoro::Task<bool> startDiscovery() override { co_return false; }
    QCoro::Task<bool> stopDiscovery() override { co_return false; }
    QCoro::Task<bool> connect() override { co_return false; }
};

} // namespace tarnquill
