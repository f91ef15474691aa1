#pragma once

#include "core/state_holder.h"
#include "features/transfer/logic/ftp_client_service.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnquill {

class HistoryNotifier;

struct FtpClientState
{
    bool isConnected = false;
    bool isLoading = false;
    bool isTransferring = false;
    double transferProgress = 0.0;
    std::optional<QString> transferringFileName;
    QString currentPath = QStringLiteral("/");
    std::vector<RemoteEntry> files;
    QSet<QString> selectedPaths;
    // Cleared by every update that does not set it.
    std::optional<QString> errorMessage;
    std::optional<QString> connectedHost;
    std::optional<QString> remoteDeviceName;
    int currentFileIndex = 1;
    int totalFileCount = 1;

    bool operator==(const FtpClientState &) const = default;
};

struct BatchTransferResult
{
    int uploaded = 0;
    int skipped = 0;
    bool operator==(const BatchTransferResult &) const = default;
};

// The FTP explorer's client side: one connection to another device's server, the remote
// folder, and batch uploads that land in the history.
class FtpClientNotifier : public Notifier<FtpClientState>
{
    Q_OBJECT
public:
    FtpClientNotifier(FtpClientService &service, HistoryNotifier &history, QObject *parent = nullptr);

    QCoro::Task<void> connect(QString host, int port, QString user, QString pass);
    QCoro::Task<void> disconnect();
    QCoro::Task<void> refresh();
    QCoro::Task<void> changeDirectory(QString name);
    QCoro::Task<void> navigateUp();
    void toggleSelection(const QString &path);
    // Uploads the files in order; folders and missing paths are skipped, a failed file does
    // not stop the rest.
    QCoro::Task<BatchTransferResult> batchUpload(QStringList paths);

private:
    // One upload; its error text when it failed.
    QCoro::Task<std::optional<QString>> _uploadOne(QString path);
    void _loadingFailed(const QString &prefix, const std::exception &e);
    // Every update clears the error unless it sets one.
    template <typename Change> void _update(Change &&change)
    {
        FtpClientState next = state();
        next.errorMessage.reset();
        change(next);
        setState(std::move(next));
    }

    FtpClientService &_service;
    HistoryNotifier &_history;
};

} // namespace tarnquill
