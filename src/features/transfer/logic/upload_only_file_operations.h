#pragma once

#include "features/transfer/logic/served_folder.h"

#include <QString>

#include <memory>
#include <stdexcept>

class QSaveFile;

namespace tarnquill {

// A refusal or failure of the file system behind the FTP server; its text reaches the
// client.
class FtpFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What FTP clients may do in the served folder: create folders and upload files, nothing
// more. They see an empty folder and can neither read, rename nor delete anything. Paths
// are the server's own ("/" is the folder) and can never lead outside it.
class UploadOnlyFileOperations
{
public:
    explicit UploadOnlyFileOperations(const QString &root);

    const QString &root() const { return _folder.root(); }

    // Listings are always empty.
    QStringList listFolder(const QString &path) const;
    bool isFolder(const QString &path) const;
    // Never: no file can be read, renamed or dated.
    bool fileExists(const QString &path) const;

    [[noreturn]] qint64 fileSize(const QString &path) const;
    [[noreturn]] void deleteFile(const QString &path) const;
    [[noreturn]] void deleteFolder(const QString &path) const;
    // Throws FtpFileError when the folder cannot be made.
    void createFolder(const QString &path) const;
    // A file that replaces (or, appending, extends) `path` only when committed. Throws
    // FtpFileError when it cannot be opened.
    std::unique_ptr<QSaveFile> openForUpload(const QString &path, bool append) const;

    // One copy for each client session, with the same root.
    UploadOnlyFileOperations copy() const { return UploadOnlyFileOperations(root()); }

private:
    QString _resolve(const QString &path) const;

    ServedFolder _folder;
};

} // namespace tarnquill
