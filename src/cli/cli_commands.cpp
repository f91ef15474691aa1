/*
 * Lists the tarnquill-cli commands and runs the id command. The id command loads or creates this
 * device's id and prints it together with the device name. The main function in cli/main.cpp uses
 * the list twice: first to build the --help text and declare every command's options before
 * parsing, then to find the named command and call its run function.
 */
#include "cli/cli_commands.h"
#include "cli/serve_command.h"
#include "cli/transfer_commands.h"

#include "core/app_container.h"
#include "core/preferences_store.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/settings/providers/device_name_notifier.h"

#include <QTextStream>

#include <cstdio>

namespace tarnquill::cli {

std::vector<Command> commands()
{
    // cli/main.cpp merges each entry's options into one parser, so an option that several commands
    // share, such as --json, is declared only once there.
    return {
        {QStringLiteral("id"), QStringLiteral("print this device's id and name"), {}, &runId},
        {QStringLiteral("receive"), QStringLiteral("listen and receive files (--accept, --dir)"), receiveOptions(),
         &runReceive},
        {QStringLiteral("send"), QStringLiteral("send files: send HOST[:PORT] FILE..."), sendOptions(), &runSend},
        {QStringLiteral("discover"), QStringLiteral("list the devices nearby (--seconds)"), discoverOptions(),
         &runDiscover},
        {QStringLiteral("serve"), QStringLiteral("run the web portal for browsers (--ftp: and the FTP server)"),
         serveOptions(), &runServe},
    };
}

int runId(AppContainer &container, const QCommandLineParser &, const QStringList &args)
{
    // args holds only the words after the command name; any word there is a usage error.
    if (!args.isEmpty()) {
        std::fprintf(stderr, "tarnquill-cli id: takes no arguments\n");
        return 2;
    }
    QString id;
    try {
        // initialize() returns the id it loaded or created. A storage failure gives status 1, kept
        // apart from the usage status 2.
        id = container.deviceIdNotifier().initialize();
    } catch (const PreferencesError &e) {
        std::fprintf(stderr, "tarnquill-cli id: cannot store the device id: %s\n", e.what());
        return 1;
    }
    QTextStream out(stdout);
    out << "id: " << id << '\n';
    out << "name: " << container.deviceNameNotifier().nameOrUnknown() << '\n';
    return 0;
}

} // namespace tarnquill::cli
