/*
 * Starts the windowed app. It refuses to start without a display unless only help or version text
 * is asked for, then parses the shared command-line options into a config and builds the
 * container. It brings up the device id and the session, transfer and discovery services before
 * the window loads. If the device id cannot be stored or the session cannot start, this is only
 * logged and the window still opens. A bad option or a failed QML load ends the process, and the
 * event loop runs until the shell reports that its window is gone.
 */
#include "app/app_shell.h"
#include "core/app_config.h"
#include "core/app_container.h"
#include "core/log.h"
#include "core/logic/app_version.h"
#include "core/preferences_store.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// On Unix other than macOS, a window needs one of these variables set and non-empty; an empty
// value counts as unset. Every other platform is taken to have a display.
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

// Returns true when any argument after the program name is exactly a help or version flag. Those
// flags print text and exit inside parser.process() without opening a window, so they still work
// where no display is set.
bool asksOnlyForText(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *flag : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], flag) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Transfer buffers come and go per packet: keep them on the heap for reuse.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    // Free memory at the top of the heap goes back to the system only beyond 64 MiB (64 << 20), so
    // buffers freed between packets stay in place for the next one.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Exit status 2 is the same status used for a bad option: the program was run in a way it
    // cannot serve.
    if (!hasDisplay() && !asksOnlyForText(argc, argv)) {
        std::fprintf(stderr, "Tarnquill needs a display to open its window, and none was found "
                             "(DISPLAY and WAYLAND_DISPLAY are not set).\n"
                             "Start it from a desktop session, or under a virtual display with xvfb-run,\n"
                             "or use the headless tarnquill-cli next to it (tarnquill-cli --help).\n");
        return 2;
    }

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnquill"));
    QCoreApplication::setApplicationVersion(tarnquill::AppVersion::format(tarnquill::AppVersion::builtIn()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarnquill moves files directly between nearby devices."));
    parser.addHelpOption();
    parser.addVersionOption();
    tarnquill::addCommonOptions(parser);
    // The parser handles --help and --version itself and exits there; an unknown option also ends
    // the process at this call.
    parser.process(app);

    QString error;
    const auto config = tarnquill::configFromOptions(parser, &error);
    // configFromOptions fills error whenever it returns nothing, so the message printed is never
    // blank.
    if (!config) {
        std::fprintf(stderr, "tarnquill: %s\n", qPrintable(error));
        return 2;
    }

    tarnquill::AppContainer container(*config);
    try {
        container.deviceIdNotifier().initialize();
    } catch (const tarnquill::PreferencesError &e) {
        // The app still runs; peers see this run's temporary id until the id can be stored.
        tarnquill::logLine(QStringLiteral("main"),
                           QStringLiteral("Cannot store the device id: ") + QString::fromUtf8(e.what()));
    }

    // The session listener and LAN presence start with the app, so peers can find and
    // reach it from the first frame; the transfer controller takes the session's offers.
    try {
        // Each call is made for its side effect of creating that service in the container; the
        // returned references are not kept.
        container.connectionNotifier();
        container.transferNotifier();
        container.discoveryNotifier();
    } catch (const std::exception &e) {
        tarnquill::logLine(QStringLiteral("main"),
                           QStringLiteral("Cannot start the session: ") + QString::fromUtf8(e.what()));
    }

    tarnquill::AppShell shell(container);
    // load() has already logged the reason; status 1 separates a failed start from the usage
    // errors above.
    if (!shell.load())
        return 1;
    // Quitting waits for the shell's signal that the shutdown has finished and the window is
    // destroyed, not for the close click itself, so the orderly shutdown completes before the loop
    // ends.
    QObject::connect(&shell, &tarnquill::AppShell::windowDestroyed, &app, &QCoreApplication::quit);
    shell.show();
    return app.exec();
}
