/*
 * Turns command-line options into an AppConfig. addCommonOptions registers --profile, the five
 * port options, --listen and --portal-font-url on a parser, and configFromOptions reads them back
 * after parsing. Parsing starts from the struct's defaults and overrides only what was given. One
 * table of port options drives both registration and parsing, so a port added there is covered by
 * both. AppConfig's own helpers then resolve the profile folder and the bind address the servers
 * use.
 */
#include "core/app_config.h"

#include "features/transfer/logic/web_portal_template.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <array>

namespace tarnquill {

namespace {

// One row per port option: its command-line name, its help text and a pointer to the AppConfig
// member it fills, so one loop can register every port and another can store them.
struct PortOption
{
    const char *name;
    const char *description;
    quint16 AppConfig::*field;
};

const std::array<PortOption, 5> portOptions{{
    {"session-port", "TCP port of app-to-app sessions (default 5000; 0 takes any free port).", &AppConfig::sessionPort},
    {"discovery-port", "UDP port of LAN presence (default 45454).", &AppConfig::discoveryPort},
    {"portal-port", "HTTP port of the web portal (default 8080; 0 takes any free port).", &AppConfig::portalPort},
    {"ws-port", "WebSocket port (default 8081; 0 takes any free port).", &AppConfig::webSocketPort},
    {"ftp-port", "First port the FTP server tries, then the nine after it (default 2121; 0 takes any free port).",
     &AppConfig::ftpPort},
}};

} // namespace

QHostAddress AppConfig::bindAddress() const
{
    // Empty means every IPv4 interface only; IPv6 interfaces are not included.
    return listenAddress.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(listenAddress);
}

QString AppConfig::resolvedProfileDir() const
{
    // A relative --profile is made absolute against the current working directory, so a later
    // change of directory doesn't move it.
    if (!profileDir.isEmpty())
        return QDir(profileDir).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void addCommonOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("profile"), QStringLiteral("Folder for this instance's settings and identity."),
                      QStringLiteral("DIR")});
    // Each port option takes a value shown as N in the help.
    for (const auto &option : portOptions)
        parser.addOption(
            {QString::fromLatin1(option.name), QString::fromLatin1(option.description), QStringLiteral("N")});
    parser.addOption({QStringLiteral("listen"),
                      QStringLiteral("Serve on this IPv4 address only (default: every interface); 127.0.0.1 keeps discovery on this machine and Bluetooth off."),
                      QStringLiteral("ADDRESS")});
    parser.addOption({QStringLiteral("portal-font-url"),
                      QStringLiteral("Stylesheet the web portal's page takes its font from (empty: none)."),
                      QStringLiteral("URL")});
}

// Callers must pass a non-null error, because it is written on every failing path. Options that
// were not given keep AppConfig's defaults.
std::optional<AppConfig> configFromOptions(const QCommandLineParser &parser, QString *error)
{
    AppConfig config;
    if (parser.isSet(QStringLiteral("profile"))) {
        config.profileDir = parser.value(QStringLiteral("profile"));
        // A given but blank --profile, such as "  ", is refused rather than falling back to the
        // default folder.
        if (config.profileDir.trimmed().isEmpty()) {
            *error = QStringLiteral("--profile needs a folder");
            return std::nullopt;
        }
    }
    for (const auto &option : portOptions) {
        const QString name = QString::fromLatin1(option.name);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        // toUInt fails on non-numeric text and leaves ok false.
        const uint port = parser.value(name).toUInt(&ok);
        // The servers report the port they got, so they may take any free one.
        if (ok && port == 0 && name != QLatin1String("discovery-port")) {
            // Example: --ws-port 0 stores 0 here. --discovery-port 0 skips this branch and is
            // refused by the check below.
            config.*option.field = 0;
            continue;
        }
        // Example: "70000" parses but is over 65535, and "abc" fails to parse. Both return at the
        // first bad port, so later ports are not read.
        if (!ok || port == 0 || port > 65535) {
            *error =
                QStringLiteral("--%1 needs a port number from 1 to 65535, not \"%2\"").arg(name, parser.value(name));
            return std::nullopt;
        }
        // The check above keeps the value within 1..65535, so the narrowing cast loses nothing.
        config.*option.field = quint16(port);
    }
    if (parser.isSet(QStringLiteral("listen"))) {
        const QString address = parser.value(QStringLiteral("listen")).trimmed();
        // A host name such as localhost, or an IPv6 address, is not an IPv4 address and is
        // refused.
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
            *error = QStringLiteral("--listen needs an IPv4 address, not \"%1\"").arg(address);
            return std::nullopt;
        }
        config.listenAddress = address;
    }
    // If the option is given but empty, the URL stays empty and the portal leaves the link out. If
    // it is not given, the portal template's default stylesheet is used.
    config.portalFontUrl = parser.isSet(QStringLiteral("portal-font-url"))
                               ? parser.value(QStringLiteral("portal-font-url")).trimmed()
                               : WebPortalTemplate::defaultFontStylesheetUrl();
    return config;
}

} // namespace tarnquill
