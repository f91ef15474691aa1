#pragma once

#include "features/transfer/logic/ftp_session.h"

#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tarnquill {

// The upload-only FTP server on one port, rooted at one folder.
class FtpServerService : public QObject
{
    Q_OBJECT
public:
    FtpServerService(QString rootPath, quint16 port, QHostAddress address = QHostAddress::AnyIPv4,
                     int failedLoginDelayMs = 1000, QObject *parent = nullptr);
    ~FtpServerService() override;

    // Makes the folder if it is missing and starts serving with these credentials; does
    // nothing when already serving. Throws std::runtime_error when the folder cannot be
    // made or the port cannot be bound.
    void start(const QString &username, const QString &password);
    void stop();

    bool isRunning() const;
    quint16 serverPort() const;
    const QString &rootPath() const { return _rootPath; }

private:
    void _accept();

    QString _rootPath;
    quint16 _port;
    QHostAddress _address;
    int _failedLoginDelayMs;
    FtpCredentials _credentials;
    std::unique_ptr<QTcpServer> _server;
    std::map<QTcpSocket *, std::unique_ptr<FtpSession>> _sessions;
};

} // namespace tarnquill
