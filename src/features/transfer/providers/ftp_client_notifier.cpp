/*
 * Drives the client side of the FTP explorer. Each coroutine calls the FtpClientService and then
 * folds the outcome into FtpClientState through _update, which clears errorMessage on every change
 * that does not set it. connect must succeed before browsing makes sense: it replaces the whole
 * state, marks the connection, sets the path to "/" and lists the root. currentPath is tracked
 * here and changes only after the service has accepted the move. batchUpload goes through the
 * given paths one at a time, reports progress per file, and records each successful upload in the
 * history.
 */
#include "features/transfer/providers/ftp_client_notifier.h"

#include "features/history/providers/history_notifier.h"

#include <QFileInfo>
#include <QPointer>

namespace tarnquill {

namespace {

// Turns a standard exception's message into a QString, reading it as UTF-8.
QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Shared failure ending for listing and navigation: it stops the loading flag and shows the prefix
// followed by the exception text, while files and selection stay as they were.
void FtpClientNotifier::_loadingFailed(const QString &prefix, const std::exception &e)
{
    const QString error = what(e);
    _update([&](FtpClientState &s) {
        s.isLoading = false;
        s.errorMessage = prefix + error;
    });
}

FtpClientNotifier::FtpClientNotifier(FtpClientService &service, HistoryNotifier &history, QObject *parent)
    : Notifier(FtpClientState{}, parent), _service(service), _history(history)
{}

QCoro::Task<void> FtpClientNotifier::connect(QString host, int port, QString user, QString pass)
{
    // The notifier may be destroyed while a co_await is suspended, so every resume point checks
    // this guard before it touches any member.
    QPointer<FtpClientNotifier> self(this);
    FtpClientState starting;
    starting.isLoading = true;
    starting.connectedHost = host;
    starting.remoteDeviceName = host;
    // This uses setState rather than _update so that a fresh state drops the files, selection,
    // progress and error of any earlier connection. The host also serves as the device name that
    // the history shows.
    setState(std::move(starting));
    try {
        co_await _service.connect(host, port, user, pass);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString error = what(e);
        // A failed connect also empties the listing, so nothing from a previous server stays
        // visible.
        _update([&](FtpClientState &s) {
            s.isConnected = false;
            s.isLoading = false;
            s.files.clear();
            s.selectedPaths.clear();
            s.errorMessage = QStringLiteral("Connection failed: Exception: ") + error;
        });
        co_return;
    }
    if (!self)
        co_return;
    _update([](FtpClientState &s) {
        s.isConnected = true;
        s.isLoading = false;
        s.currentPath = QStringLiteral("/");
        s.selectedPaths.clear();
    });
    // Listing is a separate step, so a failed listing shows its own error while isConnected stays
    // true.
    co_await refresh();
}

QCoro::Task<void> FtpClientNotifier::disconnect()
{
    QPointer<FtpClientNotifier> self(this);
    // The state is reset only after the service has closed, and only if the notifier still exists.
    co_await _service.disconnect();
    if (self)
        setState(FtpClientState{});
}

QCoro::Task<void> FtpClientNotifier::refresh()
{
    QPointer<FtpClientNotifier> self(this);
    _update([](FtpClientState &s) { s.isLoading = true; });
    try {
        std::vector<RemoteEntry> files = co_await _service.listDirectory();
        if (!self)
            co_return;
        _update([&](FtpClientState &s) {
            s.isLoading = false;
            s.files = std::move(files);
        });
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _loadingFailed(QStringLiteral("Failed to list files: "), e);
    }
}

QCoro::Task<void> FtpClientNotifier::changeDirectory(QString name)
{
    QPointer<FtpClientNotifier> self(this);
    _update([](FtpClientState &s) { s.isLoading = true; });
    try {
        co_await _service.changeDirectory(name);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _loadingFailed(QStringLiteral("Failed to enter directory: "), e);
        co_return;
    }
    if (!self)
        co_return;
    // Example: "/" plus "docs" gives "/docs", and "/docs" plus "a" gives "/docs/a".
    _update([&](FtpClientState &s) {
        s.currentPath = s.currentPath.endsWith(QLatin1Char('/')) ? s.currentPath + name
                                                                  : s.currentPath + QLatin1Char('/') + name;
    });
    co_await refresh();
}

QCoro::Task<void> FtpClientNotifier::navigateUp()
{
    const QString current = state().currentPath;
    // At the root, or with no path at all, nothing is sent to the server.
    if (current.isEmpty() || current == QLatin1String("/"))
        co_return;
    QPointer<FtpClientNotifier> self(this);
    _update([](FtpClientState &s) { s.isLoading = true; });
    try {
        co_await _service.changeDirectoryUp();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _loadingFailed(QStringLiteral("Failed to go up: "), e);
        co_return;
    }
    if (!self)
        co_return;
    // Example: "/docs/a" splits into [docs, a], drops "a" and rejoins as "/docs". "/docs" leaves
    // an empty list and becomes "/".
    QStringList pieces = current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        pieces.removeLast();
    _update([&](FtpClientState &s) { s.currentPath = QLatin1Char('/') + pieces.join(QLatin1Char('/')); });
    co_await refresh();
}

void FtpClientNotifier::toggleSelection(const QString &path)
{
    _update([&](FtpClientState &s) {
        // QSet::remove reports whether the path was present, so a single call both deselects a
        // selected path and tells when an unselected one must be inserted.
        QSet<QString> selected = s.selectedPaths;
        if (!selected.remove(path))
            selected.insert(path);
        s.selectedPaths = std::move(selected);
    });
}

QCoro::Task<std::optional<QString>> FtpClientNotifier::_uploadOne(QString path)
{
    // The callback is a named local: GCC 12 destroys a temporary in a co_await expression
    // twice.
    QPointer<FtpClientNotifier> self(this);
    // The guard is captured by value, so progress reported after the notifier is gone is dropped.
    // Each progress tick goes through _update and therefore clears errorMessage.
    std::function<void(double)> onProgress = [self](double fraction) {
        if (self)
            self->_update([&](FtpClientState &s) { s.transferProgress = fraction; });
    };
    std::optional<QString> failure;
    // Catching here turns a failed file into a returned value, which lets batchUpload carry on
    // with the next path.
    try {
        co_await _service.uploadFile(path, std::move(onProgress));
    } catch (const std::exception &e) {
        failure = what(e);
    }
    co_return failure;
}

QCoro::Task<BatchTransferResult> FtpClientNotifier::batchUpload(QStringList paths)
{
    BatchTransferResult result;
    // An empty list returns zero counts without touching the state.
    if (paths.isEmpty())
        co_return result;
    QPointer<FtpClientNotifier> self(this);
    _update([](FtpClientState &s) {
        s.isTransferring = true;
        s.transferProgress = 0.0;
    });
    // Failure texts are collected here and shown only at the end, because the per-file _update
    // calls would clear an errorMessage set earlier.
    QStringList failures;
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        if (!info.isFile()) {
            ++result.skipped;
            continue;
        }
        const QString name = info.fileName();
        _update([&](FtpClientState &s) {
            s.transferringFileName = name;
            s.transferProgress = 0.0;
            // The index and the total count every given path, skipped ones included. With three
            // paths whose first is a folder, the second file shows as 2 of 3.
            s.currentFileIndex = i + 1;
            s.totalFileCount = int(paths.size());
        });
        const std::optional<QString> failure = co_await _uploadOne(paths[i]);
        if (!self)
            co_return result;
        if (failure) {
            failures.append(name + QStringLiteral(": ") + *failure);
            continue;
        }
        const FtpClientState &s = state();
        // The history names the device by remoteDeviceName, then the host, then "Unknown". connect
        // sets the first two to the host.
        const QString device = s.remoteDeviceName.value_or(s.connectedHost.value_or(QStringLiteral("Unknown")));
        _history.addEntry(HistoryItem::completedNow(name, info.size(), device, TransferDirection::sent,
                                                    std::nullopt, QStringLiteral("FTP")));
        ++result.uploaded;
    }
    // The listing is reloaded so the uploaded files appear before the transfer flags are cleared.
    co_await refresh();
    if (!self)
        co_return result;
    _update([&](FtpClientState &s) {
        s.isTransferring = false;
        s.transferProgress = 0.0;
        s.transferringFileName.reset();
        if (!failures.isEmpty())
            s.errorMessage = QStringLiteral("Upload failed for %1 file(s): ").arg(failures.size()) + failures.first();
    });
    co_return result;
}

} // namespace tarnquill
