#pragma once

#include "core/state_holder.h"

#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>

namespace tarnquill {

class DownloadPathNotifier;
class FtpServerService;

struct FtpServerState
{
    static constexpr int firstPort = 2121;
    static constexpr int portCount = 10;

    bool isRunning = false;
    std::optional<QString> rootPath;
    int port = firstPort;
    QString username = QStringLiteral("android");
    // Four random digits, new at every start of the app; kept in memory only.
    QString password;
    std::optional<QString> errorMessage;

    bool operator==(const FtpServerState &) const = default;
};

// The upload-only FTP server, started on demand on the first free port of ten, rooted at
// the receive folder, with credentials that live only in this state.
class FtpServerNotifier : public Notifier<FtpServerState>
{
    Q_OBJECT
public:
    struct Dependencies
    {
        DownloadPathNotifier &downloadPath;
        quint16 firstPort = FtpServerState::firstPort;
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        int failedLoginDelayMs = 1000;
    };

    explicit FtpServerNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~FtpServerNotifier() override;

    // Does nothing while running; otherwise tries the ten ports in turn. A failure lands in
    // `errorMessage`.
    void startServer();
    void stopServer();
    // Stores the new credentials; a running server restarts with them.
    void updateCredentials(const QString &username, const QString &password);

    // A new password: a whole number from 1000 to 9999 drawn by the secure random source.
    static QString generatePassword();

private:
    Dependencies _deps;
    std::unique_ptr<FtpServerService> _service;
};

} // namespace tarnquill
