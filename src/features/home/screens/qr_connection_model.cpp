/*
 * Backs the QR connection dialog. It listens to the device id, name, local address, connection,
 * FTP server and transfer mode holders, and to language changes, and rebuilds the QR payload and
 * its module string after each one. Opening the dialog or retrying asks the FTP server to start
 * before rebuilding, so the code can carry FTP access while the server runs. Other calls add a
 * peer by address, switch the transfer mode together with its discoveries, and record the
 * self-reachability check. Everything the dialog reads is announced through the single changed()
 * signal.
 */
#include "features/home/screens/qr_connection_model.h"

#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/discovery/providers/transfer_mode_notifier.h"
#include "features/home/logic/qr_payload.h"
#include "features/settings/providers/bool_setting_notifier.h"
#include "features/settings/providers/device_name_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"
#include "l10n/active_localization.h"

namespace tarnquill {

QrConnectionModel::QrConnectionModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), _deps(dependencies)
{
    // A change in any of these holders rebuilds everything, because each one feeds the payload or
    // a property the dialog reads.
    for (StateHolder *holder : std::initializer_list<StateHolder *>{
             &_deps.deviceId, &_deps.deviceName, &_deps.localIps, &_deps.connection, &_deps.ftpServer,
             &_deps.transferMode})
        connect(holder, &StateHolder::changed, this, &QrConnectionModel::_rebuild);
    connect(&_deps.texts, &ActiveLocalization::languageChanged, this, &QrConnectionModel::_rebuild);
    // The first build runs here so every property has a value before any signal arrives.
    _rebuild();
}

QString QrConnectionModel::ftpState() const
{
    const FtpServerState &ftp = _deps.ftpServer.state();
    if (ftp.isRunning)
        return QStringLiteral("running");
    // An error message counts only while the server is not running; a running server reads
    // "running" even if an old error remains.
    return ftp.errorMessage ? QStringLiteral("error") : QStringLiteral("idle");
}

QString QrConnectionModel::ftpError() const
{
    return _deps.ftpServer.state().errorMessage.value_or(QString());
}

QString QrConnectionModel::transferMode() const
{
    // These are the strings the advanced sheet passes to chooseMode. Bluetooth maps to "app",
    // which chooseMode ignores, and a value outside the enum gives an empty string.
    switch (_deps.transferMode.state()) {
    case TransferMode::ftp:
        return QStringLiteral("ftp");
    case TransferMode::wifiDirect:
        return QStringLiteral("auto");
    case TransferMode::bluetooth:
        return QStringLiteral("app");
    }
    return {};
}

void QrConnectionModel::openDialog()
{
    _open = true;
    _ensureFtp();
    _rebuild();
}

void QrConnectionModel::closeDialog()
{
    // Closing only hides the dialog; a server that was started keeps running.
    _open = false;
    _starting = false; // a start under way runs on
    emit changed();
}

void QrConnectionModel::retryFtp()
{
    _ensureFtp();
    _rebuild();
}

void QrConnectionModel::_ensureFtp()
{
    // _starting is true only around startServer(), so a call that comes back in through the
    // changed() emitted here does not start the server a second time.
    if (_starting || _deps.ftpServer.state().isRunning)
        return;
    _starting = true;
    emit changed();
    _deps.ftpServer.startServer();
    // _starting is cleared as soon as startServer() returns, whether or not the server came up;
    // the caller's _rebuild then publishes the new state.
    _starting = false;
}

bool QrConnectionModel::addManualDevice(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return false;
    _deps.discovery.addManualDevice(address);
    return true;
}

void QrConnectionModel::chooseMode(const QString &mode)
{
    // Any mode string other than "auto" or "ftp" changes nothing.
    if (mode == QLatin1String("auto")) {
        _deps.transferMode.setMode(TransferMode::wifiDirect);
        _deps.p2pDiscovery.toggle(true);
        _deps.bluetoothDiscovery.toggle(true);
    } else if (mode == QLatin1String("ftp")) {
        _deps.transferMode.setMode(TransferMode::ftp);
        _deps.wifiDiscovery.toggle(true);
        _deps.ftpServer.startServer();
    }
}

void QrConnectionModel::checkPort()
{
    // The check runs right here, and portCheck stays empty until its first call.
    _portCheck = _deps.connection.checkSelfReachability() ? QStringLiteral("pass") : QStringLiteral("blocked");
    emit changed();
}

void QrConnectionModel::_rebuild()
{
    const AppLocalizations &texts = _deps.texts.localizations();
    const ConnectionState &connection = _deps.connection.state();
    const FtpServerState &ftp = _deps.ftpServer.state();
    // Until the name has data, the localized "Device" is used instead of the notifier's own
    // fallback.
    _deviceName = _deps.deviceName.state().hasData() ? _deps.deviceName.nameOrUnknown()
                                                     : texts.pick(QStringLiteral("Device"), QStringLiteral("기기"));
    _address = QrPayload::bestReachableAddress(_deps.localIps.addresses());
    _webUrl = connection.webAccessUrl.value_or(QString());
    QrPayload::Fields fields;
    fields.deviceId = _deps.deviceId.deviceId();
    fields.deviceName = _deviceName;
    fields.address = _address;
    // A session port of 0 counts as unknown, and 5000 goes into the code instead.
    fields.sessionPort = _deps.connection.sessionPort() ? _deps.connection.sessionPort() : 5000;
    fields.portalToken = connection.authToken;
    // FTP credentials go into the code only while the server runs; otherwise the field stays
    // empty.
    if (ftp.isRunning)
        fields.ftp = QrPayload::FtpAccess{ftp.port, ftp.username, ftp.password};
    const QByteArray payload = QrPayload::build(fields);
    _payload = QString::fromUtf8(payload);
    const QrPayload::Matrix matrix = QrPayload::encode(payload);
    _moduleCount = matrix.size;
    _modules.clear();
    _modules.reserve(qsizetype(matrix.modules.size()));
    // Each module becomes one character, so a code whose moduleCount is 21 gives a string of 441
    // characters.
    for (const bool dark : matrix.modules)
        _modules.append(dark ? QLatin1Char('1') : QLatin1Char('0'));
    emit changed();
}

} // namespace tarnquill
