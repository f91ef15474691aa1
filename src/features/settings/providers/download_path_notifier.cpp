/*
 * Keeps the receive folder. Each entry point runs a candidate path through
 * _recoverUnavailablePath, which keeps an existing folder or swaps in the default (Downloads,
 * created if needed, else Documents) and stores that fallback. Path normalisation returns the text
 * unchanged.
 */
#include "features/settings/providers/download_path_notifier.h"

#include "core/log.h"
#include "core/preferences_store.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace tarnquill {

namespace {
const QString component = QStringLiteral("DownloadPathNotifier");
const QString key = QLatin1String(prefkeys::downloadPath);
} // namespace

DownloadPathNotifier::DownloadPathNotifier(PreferencesStore &store, const StandardFolders &folders, QObject *parent)
    : AsyncNotifier(parent), _store(store), _folders(folders)
{
    runGuarded([this] {
        const auto stored = _store.getString(key);
        // With nothing stored, the default is used but not written.
        if (!stored)
            return _defaultReceivePath();
        return _recoverUnavailablePath(_normalizePathForPlatform(*stored), true);
    });
}

QString DownloadPathNotifier::_defaultReceivePath() const
{
    if (const auto downloads = _folders.downloads()) {
        // mkpath is tried only when the folder is missing; isDir is checked again because creation
        // alone is not taken as proof.
        if (QFileInfo(*downloads).isDir() || QDir().mkpath(*downloads)) {
            if (QFileInfo(*downloads).isDir())
                return *downloads;
        }
        logLine(component, QStringLiteral("Cannot use Downloads directory: cannot create ") + *downloads);
    }
    // Documents is returned as given, with no existence check.
    if (const auto documents = _folders.documents())
        return *documents;
    throw std::runtime_error("neither a Downloads nor a Documents folder is available");
}

QString DownloadPathNotifier::_recoverUnavailablePath(const QString &path, bool persist)
{
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        // The write is skipped when the stored value already matches. A fallback, in contrast, is
        // stored whatever `persist` says.
        if (persist && _store.getString(key) != path)
            _store.setString(key, path);
        return path;
    }
    const QString fallback = _defaultReceivePath();
    logLine(component, QStringLiteral("Path is unavailable (%1); using %2 instead.").arg(path, fallback));
    _store.setString(key, fallback);
    return fallback;
}

void DownloadPathNotifier::setPath(const QString &path)
{
    runGuarded([&] { return _recoverUnavailablePath(_normalizePathForPlatform(path), true); });
}

void DownloadPathNotifier::resetPath()
{
    runGuarded([this] {
        // The key is removed first, so it stays removed even when no default folder is found.
        _store.remove(key);
        return _defaultReceivePath();
    });
}

QString DownloadPathNotifier::ensureAvailablePath(const QString &preferredPath)
{
    const QString preferred = preferredPath.trimmed();
    const bool hasPreferred = !preferred.isEmpty();
    QString candidate;
    if (hasPreferred) {
        candidate = preferred;
    } else {
        const auto stored = _store.getString(key);
        candidate = stored ? *stored : _defaultReceivePath();
    }
    candidate = _normalizePathForPlatform(candidate);
    // A caller's preferred folder is used without becoming the setting. For example, with
    // "/mnt/usb" present it is returned and the store is untouched; with it missing, the default
    // is returned and stored.
    const QString chosen = _recoverUnavailablePath(candidate, !hasPreferred);
    // State changes only on a fallback; a usable candidate leaves the published path alone.
    if (chosen != candidate)
        setState(AsyncValue<QString>::data(chosen));
    return chosen;
}

} // namespace tarnquill
