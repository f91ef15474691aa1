/*
 * Owns the FtpServerService behind the upload-only server and mirrors its status in
 * FtpServerState. startServer prepares the receive folder, then tries ports upward from the
 * configured first port until one binds, and keeps that service. stopServer and the destructor
 * stop it. Credentials live in the state and are read at every start, so updateCredentials stops a
 * running server, stores the new values and starts it again.
 */
#include "features/transfer/providers/ftp_server_notifier.h"

#include "core/log.h"
#include "features/security/logic/crypto.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/logic/ftp_server_service.h"

namespace tarnquill {

namespace {

// The password is drawn before the base class is built, so the very first published state already
// carries one.
FtpServerState initialState()
{
    FtpServerState state;
    state.password = FtpServerNotifier::generatePassword();
    return state;
}

} // namespace

FtpServerNotifier::FtpServerNotifier(Dependencies dependencies, QObject *parent)
    : Notifier(initialState(), parent), _deps(std::move(dependencies))
{
    // The configured first port replaces the state's default, so the port shown matches the one
    // startServer tries first.
    FtpServerState first = state();
    first.port = _deps.firstPort;
    setState(std::move(first));
}

FtpServerNotifier::~FtpServerNotifier()
{
    if (_service)
        _service->stop();
}

QString FtpServerNotifier::generatePassword()
{
    return QString::number(crypto::randomInt(1000, 9999));
}

void FtpServerNotifier::startServer()
{
    if (state().isRunning)
        return;
    FtpServerState next = state();
    // Clearing the old error before any work lets observers see that a new attempt has begun.
    next.errorMessage.reset();
    setState(next);

    QString folder;
    try {
        folder = _deps.downloadPath.ensureAvailablePath();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("FtpServerNotifier"), QStringLiteral("No receive folder: ") + QString::fromUtf8(e.what()));
    }
    // If the receive folder cannot be prepared, the folder of the last successful start is reused.
    // With neither available, no port is tried.
    if (folder.isEmpty())
        folder = state().rootPath.value_or(QString());

    // The previous service is stopped and released before binding, which frees its port for the
    // new one.
    if (_service)
        _service->stop();
    _service.reset();

    QString lastError = folder.isEmpty() ? QStringLiteral("no receive folder") : QString();
    for (int i = 0; i < FtpServerState::portCount && !folder.isEmpty(); ++i) {
        const int port = _deps.firstPort + i;
        // Ports above 65535 end the search. With a first port of 0 only one try is made, because
        // the system picks the port. Example: a first port of 2121 tries 2121 to 2130, while 65530
        // tries only 65530 to 65535.
        if (port > 65535 || (_deps.firstPort == 0 && i > 0))
            break;
        auto service = std::make_unique<FtpServerService>(folder, quint16(port), _deps.address, _deps.failedLoginDelayMs);
        try {
            service->start(state().username, state().password);
        } catch (const std::exception &e) {
            lastError = QString::fromUtf8(e.what());
            // A service that failed to start is stopped before it is discarded. Its error becomes
            // the reported one if no later port binds.
            service->stop();
            continue;
        }
        _service = std::move(service);
        next = state();
        next.isRunning = true;
        next.rootPath = folder;
        next.port = int(_service->serverPort()); // the port asked for, or the one given for 0
        next.errorMessage.reset();
        setState(std::move(next));
        return;
    }
    next = state();
    next.isRunning = false;
    // The message names the full configured range plus the last bind error, or "no receive folder"
    // when no folder was found.
    next.errorMessage = QStringLiteral("Could not bind to any port in range %1-%2: ")
                            .arg(_deps.firstPort)
                            .arg(_deps.firstPort + FtpServerState::portCount - 1) +
                        lastError;
    setState(std::move(next));
}

void FtpServerNotifier::stopServer()
{
    if (_service)
        _service->stop();
    _service.reset();
    FtpServerState next = state();
    next.isRunning = false;
    next.errorMessage.reset();
    setState(std::move(next));
}

void FtpServerNotifier::updateCredentials(const QString &username, const QString &password)
{
    const bool wasRunning = state().isRunning;
    // stopServer also clears errorMessage. When the server is not running, the new credentials are
    // only stored for the next start.
    if (wasRunning)
        stopServer();
    FtpServerState next = state();
    next.username = username;
    next.password = password;
    setState(std::move(next));
    if (wasRunning)
        startServer();
}

} // namespace tarnquill
