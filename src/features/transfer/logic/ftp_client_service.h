#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarnquill {

class CurlMulti;

class FtpClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct RemoteEntry
{
    QString name;
    bool isFolder = false;
    qint64 size = 0;
    bool operator==(const RemoteEntry &) const = default;
};

// One FTP connection to another device's server, through libcurl: plain FTP, passive
// data connections, MLSD listings, STOR uploads, 30 s limits. The remote folder is
// tracked here; every operation but connect and disconnect throws "Not connected"
// without a connection.
class FtpClientService : public QObject
{
    Q_OBJECT
public:
    static constexpr long timeoutSeconds = 30;
    static constexpr int progressIntervalMs = 100;

    explicit FtpClientService(QObject *parent = nullptr);
    ~FtpClientService() override;

    // Logs in (after dropping any earlier connection). Throws FtpClientError with the text
    // for the user.
    QCoro::Task<void> connect(QString host, int port, QString user, QString pass);
    QCoro::Task<void> disconnect();
    bool isConnected() const { return _connected; }

    QCoro::Task<std::vector<RemoteEntry>> listDirectory();
    QCoro::Task<bool> changeDirectory(QString name);
    QCoro::Task<void> changeDirectoryUp();
    // Stores the file under its own name in the current remote folder; progress is a
    // fraction from 0 to 1.
    QCoro::Task<void> uploadFile(QString path, std::function<void(double)> onProgress);

    // The remote folder as "/a/b".
    QString remotePath() const;

    // The user's text for a failed connection: refused and timed-out connections get
    // advice, anything else keeps its own text.
    static QString mapConnectionError(const QString &error);
    // Entries of an MLSD listing (without "." and "..").
    static std::vector<RemoteEntry> parseMlsd(const QByteArray &listing);

private:
    QString _url(const QStringList &segments, bool folder) const;
    void _requireConnection() const;

    std::unique_ptr<CurlMulti> _curl;
    bool _connected = false;
    QString _host;
    int _port = 21;
    QString _user;
    QString _pass;
    QStringList _segments;
};

} // namespace tarnquill
