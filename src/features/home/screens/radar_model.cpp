/*
 * Turns the discovery, device-name, P2P, nearby and transfer-mode state into what the radar screen
 * shows, and recomputes all of it in one pass whenever any of them, the language or the
 * manual-scan timer changes. Each pass replaces the peer list, their maps, the status line, the
 * mode panel and the device name, then emits changed. A repeating timer asks discovery for a
 * background refresh unless paused. scan() starts a single-shot timer whose running time counts as
 * the manual-scan phase in the status line.
 */
#include "features/home/screens/radar_model.h"

#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/logic/radar_devices.h"
#include "features/p2p/providers/nearby_notifier.h"
#include "features/p2p/providers/p2p_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "l10n/active_localization.h"

namespace tarnquill {

// Ends with a full rebuild so every property already holds a value before the screen first reads
// it.
RadarModel::RadarModel(Dependencies dependencies, QObject *parent) : QObject(parent), _deps(dependencies)
{
    // Every holder triggers the whole rebuild; nothing is updated piecemeal, so adding a new input
    // only needs another entry here.
    for (StateHolder *holder : std::initializer_list<StateHolder *>{&_deps.discovery, &_deps.deviceName, &_deps.p2p,
                                                                     &_deps.nearby, &_deps.transferMode})
        connect(holder, &StateHolder::changed, this, &RadarModel::_rebuild);
    connect(&_deps.texts, &ActiveLocalization::languageChanged, this, &RadarModel::_rebuild);
    _refresh.setInterval(_deps.refreshInterval);
    // The timer keeps ticking while paused and only the tick is skipped, so unpausing resumes at
    // the next tick without restarting anything; false marks the refresh as a background one.
    connect(&_refresh, &QTimer::timeout, this, [this] {
        if (!_paused)
            _deps.discovery.refreshNearbyDevices(false);
    });
    _refresh.start();
    // While this single-shot timer runs, _rebuild reports a manual scan; its timeout rebuilds
    // again so the status line leaves that state, by default 2000 ms after the last scan.
    _manualScan.setSingleShot(true);
    _manualScan.setInterval(_deps.manualScanShown);
    connect(&_manualScan, &QTimer::timeout, this, &RadarModel::_rebuild);
    _rebuild();
}

void RadarModel::setRefreshPaused(bool paused)
{
    // Same value: no signal, so a binding that writes back the value it read cannot loop.
    if (_paused == paused)
        return;
    _paused = paused;
    emit changed();
}

void RadarModel::scan()
{
    // Started before the rebuild so isActive() is already true when the status line is computed.
    _manualScan.start(); // restarts a pending one
    _rebuild();
    const AppLocalizations &texts = _deps.texts.localizations();
    // A successful request gives a 1000 ms note; a throwing one gives a 4000 ms note with the
    // exception text, and the manual-scan state still stays shown until the timer ends.
    try {
        _deps.discovery.refreshNearbyDevices(true);
        emit message(texts.pick(QStringLiteral("Searching for nearby devices..."), QStringLiteral("주변기기를 검색 중...")),
                     1000);
    } catch (const std::exception &e) {
        emit message(texts.pick(QStringLiteral("Transfer failed: "), QStringLiteral("전송 실패: ")) +
                         QString::fromUtf8(e.what()),
                     4000);
    }
}

void RadarModel::_rebuild()
{
    const AppLocalizations &texts = _deps.texts.localizations();
    const QList<DiscoveredDevice> &found = _deps.discovery.devices();
    // Each map's index is the peer's position after dedupe, the same position SendFlowModel::_peer
    // reads from peerDevices().
    _peers = RadarDevices::dedupe(std::vector<DiscoveredDevice>(found.begin(), found.end()));
    _peerMaps.clear();
    const int count = int(_peers.size());
    for (int i = 0; i < count; ++i) {
        const DiscoveredDevice &peer = _peers[std::size_t(i)];
        const RadarDevices::Platform platform = RadarDevices::platformOf(peer.platform.value_or(QString()));
        // The offset depends on both the position and the total, so one new peer can move every
        // other peer on the radar.
        const QPointF offset = RadarDevices::peerOffset(i, count);
        _peerMaps.append(QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("id"), peer.id},
            {QStringLiteral("name"), peer.username},
            {QStringLiteral("addressLine"), RadarDevices::radarAddressLine(peer, texts)},
            {QStringLiteral("addressReady"), peer.ip.isEmpty() || peer.ip == QLatin1String("0.0.0.0")},
            {QStringLiteral("listDetail"), RadarDevices::listDetailLine(peer, texts)},
            {QStringLiteral("platformIcon"), platform.icon},
            {QStringLiteral("platformColour"), QStringLiteral("#%1").arg(platform.colour, 8, 16, QLatin1Char('0'))},
            {QStringLiteral("hasFtp"), peer.ftpPort.has_value()},
            {QStringLiteral("offsetX"), offset.x()},
            {QStringLiteral("offsetY"), offset.y()},
        });
    }
    // Four flags feed the status line: manual scan running, automatic P2P discovery, hosting, and
    // nearby discovery.
    const P2PState &p2p = _deps.p2p.state();
    const RadarDevices::DiscoveryActivity activity{_manualScan.isActive(), p2p.isAutoDiscovering,
                                                   p2p.status == P2PStatus::hosting,
                                                   _deps.nearby.state().isDiscovering};
    _statusText = RadarDevices::statusText(activity, count, texts);
    _showTroubleshooting = RadarDevices::showsTroubleshooting(activity, count);
    const RadarDevices::ModePanel panel = RadarDevices::modePanel(_deps.transferMode.state(), texts);
    _modeTitle = panel.title;
    _modeSubtitle = panel.subtitle;
    // Until the name holder has data, a fixed localized fallback is shown.
    _deviceName = _deps.deviceName.state().hasData()
                      ? _deps.deviceName.nameOrUnknown()
                      : texts.pick(QStringLiteral("My Device"), QStringLiteral("내 기기"));
    emit changed();
}

} // namespace tarnquill
