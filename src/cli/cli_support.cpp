/*
 * Helpers shared by the tarnquill-cli commands: the --json option, the device-id setup that
 * receive, send, discover and serve run first, and a bridge from signals to the event loop. The
 * bridge turns SIGINT or SIGTERM into one byte on a pipe. A socket notifier reads that byte inside
 * the loop and exits it with status 130.
 */
#include "cli/cli_support.h"

#include "core/app_container.h"
#include "core/preferences_store.h"
#include "features/connection/providers/device_id_notifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tarnquill::cli {

namespace {

int signalPipe[2] = {-1, -1};

// This runs as a signal handler, so it only writes one byte to the pipe; write() may be called
// there, and its result is ignored.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// A function-local static is built on first use, so main and every command's option list refer to
// the same option object.
const QCommandLineOption &jsonOption()
{
    static const QCommandLineOption option(QStringLiteral("json"),
                                           QStringLiteral("Print JSON, one object per line, instead of text."));
    return option;
}

void quitOnSignals(QObject *context)
{
    // If the pipe cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (::pipe(signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    // 130 is 128 plus SIGINT's number 2, the usual shell status for an interrupted program; each
    // command then maps it to its own exit status.
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] { QCoreApplication::exit(130); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool initializeDeviceId(AppContainer &container, const char *command)
{
    try {
        container.deviceIdNotifier().initialize();
        return true;
    } catch (const PreferencesError &e) {
        std::fprintf(stderr, "tarnquill-cli %s: cannot store the device id: %s\n", command, e.what());
        return false;
    }
}

} // namespace tarnquill::cli
