/*
 * Gives FTP sessions an upload-only view of one folder. Every client path goes through
 * ServedFolder::resolveVirtual, and a path it rejects becomes an FtpFileError, or false in
 * isFolder. Listing, sizing and deleting are answered as empty or refused outright. createFolder
 * and openForUpload check the resolved target before they touch the disk.
 */
#include "features/transfer/logic/upload_only_file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarnquill {

UploadOnlyFileOperations::UploadOnlyFileOperations(const QString &root) : _folder(root) {}

QString UploadOnlyFileOperations::_resolve(const QString &path) const
{
    const auto resolved = _folder.resolveVirtual(path);
    if (!resolved)
        throw FtpFileError("Invalid path");
    return *resolved;
}

QStringList UploadOnlyFileOperations::listFolder(const QString &) const
{
    return {};
}

bool UploadOnlyFileOperations::isFolder(const QString &path) const
{
    const auto resolved = _folder.resolveVirtual(path);
    return resolved && QFileInfo(*resolved).isDir();
}

bool UploadOnlyFileOperations::fileExists(const QString &) const
{
    return false;
}

qint64 UploadOnlyFileOperations::fileSize(const QString &) const
{
    throw FtpFileError("Downloads are not supported in this version.");
}

void UploadOnlyFileOperations::deleteFile(const QString &) const
{
    throw FtpFileError("Deleting remote files is not supported in this version.");
}

void UploadOnlyFileOperations::deleteFolder(const QString &) const
{
    throw FtpFileError("Deleting remote folders is not supported in this version.");
}

void UploadOnlyFileOperations::createFolder(const QString &path) const
{
    const QString target = _resolve(path);
    // The root always counts as existing. isSymLink also catches a link whose target is gone,
    // which exists() reports as missing.
    if (target == root())
        throw FtpFileError("Folder exists");
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink())
        throw FtpFileError("Folder exists");
    // mkdir makes one level only, so the parent must already be a folder. The message shows the
    // client's own path, not the resolved one on disk.
    if (!QFileInfo(info.path()).isDir())
        throw FtpFileError("No such folder: " + QFileInfo(path).path().toStdString());
    if (!QDir().mkdir(target))
        throw FtpFileError("Cannot create the folder");
}

std::unique_ptr<QSaveFile> UploadOnlyFileOperations::openForUpload(const QString &path, bool append) const
{
    const QString target = _resolve(path);
    if (target == root() || QFileInfo(target).isDir())
        throw FtpFileError("Is a folder");
    // QSaveFile writes to a temporary file. If the caller drops it without commit(), the target is
    // left as it was.
    auto file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly))
        throw FtpFileError(file->errorString().toStdString());
    // Appending to a name that is not yet a file simply starts a new one.
    if (append && QFileInfo(target).isFile()) {
        // The old content goes first into the new file: until the upload is committed the
        // old file stays as it was.
        QFile old(target);
        if (!old.open(QIODevice::ReadOnly))
            throw FtpFileError(old.errorString().toStdString());
        QByteArray block;
        // The old content is copied in 1 MiB blocks. A short write stops the upload with the new
        // file's error text.
        while (!(block = old.read(1024 * 1024)).isEmpty()) {
            if (file->write(block) != block.size())
                throw FtpFileError(file->errorString().toStdString());
        }
    }
    return file;
}

} // namespace tarnquill
