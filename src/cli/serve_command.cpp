/*
 * Runs the serve command. After the device id is set, it creates the connection service, whose web
 * portal starts on the first turn of the event loop. On that turn it prints the portal link, token
 * and root folder. With --ftp it also starts the FTP server and prints its port and login. The
 * loop then runs until a signal exits it with 130 or a failed start exits it with 1. The output is
 * either "key: value" lines or one JSON line.
 */
#include "cli/serve_command.h"

#include "cli/cli_support.h"
#include "core/app_container.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/discovery/providers/local_ip_notifier.h"
#include "features/transfer/providers/ftp_server_notifier.h"

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tarnquill::cli {

using json = nlohmann::ordered_json;

namespace {

const QCommandLineOption ftpOption(QStringLiteral("ftp"),
                                   QStringLiteral("serve: also run the upload-only FTP server (see --ftp-port)."));

// The address another device types: the one we listen on, else this computer's LAN address.
QString reachableHost(AppContainer &container)
{
    const QString listen = container.config().listenAddress;
    if (!listen.isEmpty() && QHostAddress(listen) != QHostAddress(QHostAddress::AnyIPv4))
        return listen;
    return ConnectionNotifier::webAccessHost(container.localIpNotifier().addresses());
}

// Prints the addresses and secrets once the servers run; false when one could not start.
bool announce(AppContainer &container, bool withFtp, bool asJson)
{
    ConnectionNotifier &connection = container.connectionNotifier();
    const quint16 portalPort = connection.portalPort();
    const std::optional<QString> token = connection.state().authToken;
    // A port of 0 or a missing token means the portal did not come up. The message shows the
    // configured port, because no bound port exists.
    if (portalPort == 0 || !token) {
        std::fprintf(stderr, "tarnquill-cli serve: the web portal could not start on port %d (see --verbose)\n",
                     int(container.config().portalPort));
        return false;
    }
    // ordered_json keeps keys in insertion order, so the text output lists portal, token and root
    // first, then the FTP fields.
    json out;
    out["portal"] = QStringLiteral("http://%1:%2/?token=%3")
                        .arg(reachableHost(container))
                        .arg(portalPort)
                        .arg(*token)
                        .toStdString();
    out["token"] = token->toStdString();
    out["root"] = connection.portalRoot().toStdString();
    if (withFtp) {
        FtpServerNotifier &ftp = container.ftpServerNotifier();
        // The FTP server is started only after the portal check has passed; a failure here is
        // reported with the server's own message when it has one.
        ftp.startServer();
        const FtpServerState &state = ftp.state();
        if (!state.isRunning) {
            std::fprintf(stderr, "tarnquill-cli serve: %s\n",
                         qPrintable(state.errorMessage.value_or(QStringLiteral("the FTP server could not start"))));
            return false;
        }
        out["ftp_port"] = state.port;
        out["ftp_user"] = state.username.toStdString();
        out["ftp_pass"] = state.password.toStdString();
    }
    // Handing these to the other device is the point of this command; they go to standard
    // output only, never to the log.
    if (asJson) {
        std::printf("%s\n", out.dump().c_str());
    } else {
        // Strings print without quotes; numbers such as ftp_port print as their JSON text.
        for (const auto &[key, value] : out.items())
            std::printf("%s: %s\n", key.c_str(), value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
    }
    // Flushed at once because serve keeps running, so a program reading the pipe gets the
    // addresses and secrets right away.
    std::fflush(stdout);
    return true;
}

} // namespace

std::vector<QCommandLineOption> serveOptions()
{
    return {jsonOption(), ftpOption};
}

int runServe(AppContainer &container, const QCommandLineParser &parser, const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fprintf(stderr, "tarnquill-cli serve: takes no arguments\n");
        return 2;
    }
    if (!initializeDeviceId(container, "serve"))
        return 1;
    QObject context;
    quitOnSignals(&context);
    container.connectionNotifier(); // its servers start on the next turn of the loop
    const bool withFtp = parser.isSet(ftpOption);
    const bool asJson = parser.isSet(jsonOption());
    // The announcement is deferred to the event loop, where the servers start, so the port and
    // token are read after startup rather than before it.
    QTimer::singleShot(0, &context, [&] {
        if (!announce(container, withFtp, asJson))
            QCoreApplication::exit(1);
    });
    // Returns 130 after SIGINT or SIGTERM, or 1 when the announcement found a server that did not
    // start.
    return QCoreApplication::exec();
}

} // namespace tarnquill::cli
