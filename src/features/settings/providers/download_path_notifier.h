#pragma once

#include "core/async_notifier.h"

#include <QString>

namespace tarnquill {

class PreferencesStore;
class StandardFolders;

// The folder that receives files. A chosen folder that has gone missing is never an error
// to the user: the default receive folder (Downloads, else Documents) takes its place.
class DownloadPathNotifier : public AsyncNotifier<QString>
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY changed)
public:
    DownloadPathNotifier(PreferencesStore &store, const StandardFolders &folders, QObject *parent = nullptr);

    // The folder in force, or an empty text while there is none.
    QString path() const { return state().valueOr(QString()); }

    Q_INVOKABLE void setPath(const QString &path);
    Q_INVOKABLE void resetPath();

    // A folder that exists and can receive files: `preferredPath` when given (not blank)
    // and present, else the stored folder, else the default. Throws when not even a default
    // folder can be found, or a fallback cannot be stored.
    QString ensureAvailablePath(const QString &preferredPath = QString());

private:
    QString _defaultReceivePath() const;
    static QString _normalizePathForPlatform(const QString &path) { return path; }
    QString _recoverUnavailablePath(const QString &path, bool persist);

    PreferencesStore &_store;
    const StandardFolders &_folders;
};

} // namespace tarnquill
