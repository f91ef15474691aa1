#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace tarnquill {

// Where this instance keeps its data and which ports it uses. The defaults are the ones
// peers expect; two instances on one machine each get their own profile and ports.
struct AppConfig
{
    QString profileDir; // empty: the user's application data folder
    quint16 sessionPort = 5000;
    quint16 discoveryPort = 45454;
    quint16 portalPort = 8080;
    quint16 webSocketPort = 8081;
    // The first port the FTP server tries; it goes on through the nine that follow.
    quint16 ftpPort = 2121;
    // The address every server binds to; empty means every IPv4 interface.
    QString listenAddress;
    // Where the web portal's page loads its font from; empty leaves the link out.
    QString portalFontUrl;

    QString resolvedProfileDir() const;
    // The address servers bind to: `listenAddress`, or every IPv4 interface.
    QHostAddress bindAddress() const;
};

// The options both the window and tarnquill-cli accept: --profile and the port options.
void addCommonOptions(QCommandLineParser &parser);
// Reads the common options; on bad input returns nothing and sets `error` to what to tell
// the user.
std::optional<AppConfig> configFromOptions(const QCommandLineParser &parser, QString *error);

} // namespace tarnquill
