/*
 * Holds this computer's address list and refreshes it from a replaceable source. When the system
 * reports a connectivity change, the list is read again after a delay and always published. Where
 * no backend loads, a poll timer reads it again and publishes only a changed list.
 */
#include "features/discovery/providers/local_ip_notifier.h"

#include "core/log.h"
#include "features/discovery/logic/local_addresses.h"

#include <QNetworkInformation>

namespace tarnquill {

LocalIpNotifier::LocalIpNotifier(Options options, QObject *parent)
    : Notifier(QStringList{}, parent), _options(std::move(options))
{
    if (!_options.source)
        _options.source = &addresses::getIpsStatic;
    // The first list is read synchronously, so addresses() is filled before any signal or timer
    // fires.
    setState(_options.source());
    if (!_options.watchSystem)
        return;
    // Without NetworkManager the default backend finds nothing; glib is the one that works
    // on a plain desktop.
    bool watching = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) ||
                    QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    if (watching && QNetworkInformation::instance()) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                &LocalIpNotifier::connectivityChanged);
        return;
    }
    logLine(QStringLiteral("DeviceInfoProvider"),
            QStringLiteral("No connectivity backend; checking the addresses every %1 s.")
                .arg(_options.pollInterval.count() / 1000.0));
    // Polling passes true, so an identical list is not republished every interval.
    connect(&_poll, &QTimer::timeout, this, [this] { _refresh(true); });
    _poll.start(_options.pollInterval);
}

void LocalIpNotifier::connectivityChanged()
{
    logLine(QStringLiteral("DeviceInfoProvider"), QStringLiteral("Connectivity changed. Refreshing IPs..."));
    // Waits the settle delay (2 s by default) so interfaces have time to come up, then publishes
    // the list even when it has not changed.
    QTimer::singleShot(_options.settleDelay, this, [this] { _refresh(false); });
}

void LocalIpNotifier::_refresh(bool onlyWhenChanged)
{
    QStringList next = _options.source();
    if (onlyWhenChanged && next == state())
        return;
    setState(std::move(next));
}

} // namespace tarnquill
