#pragma once

#include <QObject>
#include <QString>

namespace tarnquill {

class ActiveLocalization;
class ConnectionNotifier;
class DeviceIdNotifier;
class DeviceNameNotifier;
class DiscoveryNotifier;
class FtpServerNotifier;
class LocalIpNotifier;
class P2PDiscoveryNotifier;
class BluetoothDiscoveryNotifier;
class TransferModeNotifier;
class WifiDiscoveryNotifier;

// The ways to connect when discovery is not enough: this device's QR code (with the FTP
// server started for it while the dialog shows), a peer added by address, the transfer
// mode switch of the advanced sheet, and the check of this device's own listener.
class QrConnectionModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString payload READ payload NOTIFY changed)
    // The code's modules, row by row, '1' for dark; `moduleCount` a side.
    Q_PROPERTY(QString modules READ modules NOTIFY changed)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString webUrl READ webUrl NOTIFY changed)
    // "running", "idle" or "error".
    Q_PROPERTY(QString ftpState READ ftpState NOTIFY changed)
    Q_PROPERTY(QString ftpError READ ftpError NOTIFY changed)
    Q_PROPERTY(bool ftpStarting READ ftpStarting NOTIFY changed)
    // "", "pass" or "blocked".
    Q_PROPERTY(QString portCheck READ portCheck NOTIFY changed)
    Q_PROPERTY(QString transferMode READ transferMode NOTIFY changed)
public:
    struct Dependencies
    {
        DeviceIdNotifier &deviceId;
        DeviceNameNotifier &deviceName;
        LocalIpNotifier &localIps;
        ConnectionNotifier &connection;
        FtpServerNotifier &ftpServer;
        TransferModeNotifier &transferMode;
        DiscoveryNotifier &discovery;
        WifiDiscoveryNotifier &wifiDiscovery;
        P2PDiscoveryNotifier &p2pDiscovery;
        BluetoothDiscoveryNotifier &bluetoothDiscovery;
        ActiveLocalization &texts;
    };

    explicit QrConnectionModel(Dependencies dependencies, QObject *parent = nullptr);

    bool isOpen() const { return _open; }
    QString payload() const { return _payload; }
    QString modules() const { return _modules; }
    int moduleCount() const { return _moduleCount; }
    QString deviceName() const { return _deviceName; }
    QString address() const { return _address; }
    QString webUrl() const { return _webUrl; }
    QString ftpState() const;
    QString ftpError() const;
    bool ftpStarting() const { return _starting; }
    QString portCheck() const { return _portCheck; }
    QString transferMode() const;

    // The QR dialog opens (and starts the FTP server once for its code) or closes.
    Q_INVOKABLE void openDialog();
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void retryFtp();
    // "Add Device": false (nothing added) for a blank text.
    Q_INVOKABLE bool addManualDevice(const QString &text);
    // The advanced sheet: "auto" or "ftp".
    Q_INVOKABLE void chooseMode(const QString &mode);
    // The troubleshooting dialog's port check.
    Q_INVOKABLE void checkPort();

signals:
    void changed();

private:
    void _rebuild();
    void _ensureFtp();

    Dependencies _deps;
    bool _open = false;
    bool _starting = false;
    QString _payload;
    QString _modules;
    int _moduleCount = 0;
    QString _deviceName;
    QString _address;
    QString _webUrl;
    QString _portCheck;
};

} // namespace tarnquill
