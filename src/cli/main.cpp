#include "cli/cli_commands.h"
#include "core/app_config.h"
#include "core/app_container.h"
#include "core/logic/app_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <malloc.h>
#include <cstdio>

using namespace tarnquill;

namespace {
// Log lines are for --verbose; the commands print what the user needs.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

int main(int argc, char **argv)
{
    // Transfer buffers are a few hundred KiB each and come and go per packet: keep them on
    // the heap for reuse instead of mapping fresh zeroed pages from the kernel every time.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnquill"));
    QCoreApplication::setApplicationVersion(AppVersion::format(AppVersion::builtIn()));

    const auto available = cli::commands();
    QString description = QStringLiteral("Tarnquill without a window.\n\nCommands:");
    for (const auto &command : available)
        description += QStringLiteral("\n  %1  %2").arg(command.name, -10).arg(command.summary);

    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    addCommonOptions(parser);
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print the log on standard error."));
    parser.addOption(verbose);
    // Every command's options are known up front, so they may stand before or after the
    // command name; an option shared by several commands is declared once.
    QSet<QString> declared;
    for (const auto &command : available) {
        for (const auto &option : command.options) {
            if (!declared.contains(option.names().first())) {
                declared.insert(option.names().first());
                parser.addOption(option);
            }
        }
    }
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see Commands)."),
                                 QStringLiteral("command [arguments...]"));
    parser.process(app);

    if (!parser.isSet(verbose))
        qInstallMessageHandler(quietDebug);

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        std::fprintf(stderr, "tarnquill-cli: name a command; see tarnquill-cli --help\n");
        return 2;
    }
    const QString name = positional.takeFirst();
    const auto command =
        std::find_if(available.begin(), available.end(), [&](const cli::Command &c) { return c.name == name; });
    if (command == available.end()) {
        std::fprintf(stderr, "tarnquill-cli: unknown command \"%s\"; see tarnquill-cli --help\n", qPrintable(name));
        return 2;
    }

    QString error;
    const auto config = configFromOptions(parser, &error);
    if (!config) {
        std::fprintf(stderr, "tarnquill-cli: %s\n", qPrintable(error));
        return 2;
    }
    AppContainer container(*config);
    return command->run(container, parser, positional);
}
