/*
 * Reports the user's Downloads and Documents folders as Qt's writable standard locations.
 */
#include "platform/standard_folders.h"

#include <QStandardPaths>

namespace tarnquill {

namespace {
std::optional<QString> location(QStandardPaths::StandardLocation which)
{
    const QString path = QStandardPaths::writableLocation(which);
    // Qt gives an empty string when it cannot determine the location; that becomes nullopt, so
    // callers never receive an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QString> SystemStandardFolders::downloads() const
{
    return location(QStandardPaths::DownloadLocation);
}

std::optional<QString> SystemStandardFolders::documents() const
{
    return location(QStandardPaths::DocumentsLocation);
}

} // namespace tarnquill
