/*
 * Launches desktop helpers: a Wi-Fi settings tool, or the default handler for a web address.
 */
#include "platform/system_settings.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace tarnquill::systemSettings {

bool openHotspotSettings()
{
    struct Tool
    {
        const char *program;
        QStringList arguments;
    };
    const Tool tools[] = {
        {"gnome-control-center", {QStringLiteral("wifi")}},
        {"nm-connection-editor", {}},
    };
    // Tools are tried in order. A missing executable or a failed detached start moves on to the
    // next, and the first that starts ends the search. The program is not waited for, so true only
    // means it launched.
    for (const Tool &tool : tools) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        if (!program.isEmpty() && QProcess::startDetached(program, tool.arguments))
            return true;
    }
    return false;
}

bool openInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tarnquill::systemSettings
