/*
 * Runs the receive, send and discover commands on top of the container's connection, transfer and
 * discovery services. Each command checks its arguments, sets up the device id, then connects
 * watchers to the services' change signals. The watchers print through a Reporter, as terminal
 * text or as JSON lines, and decide when the event loop ends. Receive answers incoming offers by
 * policy or by a y/N prompt on standard input, send dials a typed address, and discover lists
 * peers for a fixed time. Status 2 marks usage errors and 1 marks failures; each command maps the
 * signal status 130 in its own way.
 */
#include "cli/transfer_commands.h"

#include "cli/cli_support.h"

#include "core/app_container.h"
#include "core/preferences_store.h"
#include "features/connection/providers/connection_notifier.h"
#include "features/connection/providers/device_id_notifier.h"
#include "features/discovery/providers/discovery_notifier.h"
#include "features/settings/providers/download_path_notifier.h"
#include "features/transfer/providers/transfer_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tarnquill::cli {

using json = nlohmann::ordered_json;

namespace {

// With ask, receive prompts on the terminal. With trusted, it accepts only paired peers whose
// identity is verified and declines all others. With all, it accepts every offer. runReceive
// rejects any other value.
const QCommandLineOption acceptOption(QStringLiteral("accept"),
                                      QStringLiteral("Which offers to accept: ask (default), trusted or all."),
                                      QStringLiteral("policy"), QStringLiteral("ask"));
const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder to receive into."),
                                   QStringLiteral("folder"));
// The chosen action is applied to every conflicting file of an accepted offer.
const QCommandLineOption conflictOption(
    QStringLiteral("conflict"), QStringLiteral("Files that already exist: skip (default) or overwrite."),
    QStringLiteral("action"), QStringLiteral("skip"));
// With --once, receive exits with the first transfer's outcome instead of listening on.
const QCommandLineOption onceOption(QStringLiteral("once"), QStringLiteral("Exit after the first transfer ends."));
const QCommandLineOption noDiscoveryOption(QStringLiteral("no-discovery"),
                                           QStringLiteral("Do not announce this device on the local network."));
// runDiscover needs a whole number of at least 1 here.
const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long to look (default 10)."),
                                       QStringLiteral("N"), QStringLiteral("10"));

// Divides by 1000 up to TB, showing no decimals for bytes and one decimal otherwise. For example,
// 1536000 becomes 1536 KB, then 1.5 MB. Values of 1000 TB or more stay in TB.
QString formatBytes(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(bytes, 0, 'f', unit == 0 ? 0 : 1).arg(QLatin1String(units[unit]));
}

// What the user sees: a progress line on a terminal, or one JSON object per line.
class Reporter
{
public:
    // Whether stderr is a terminal decides if the progress bar is drawn; redirected output gets
    // only the event lines.
    explicit Reporter(bool asJson) : _json(asJson), _terminal(::isatty(STDERR_FILENO) == 1) {}

    // In JSON mode the fields are merged into one line after the event name. In text mode the
    // fields are ignored and only text is printed, after clearing any progress bar so the line
    // does not land on top of it.
    void event(const char *name, json fields, const QString &text)
    {
        if (_json) {
            json line;
            line["event"] = name;
            for (auto &[key, value] : fields.items())
                line[key] = value;
            std::printf("%s\n", line.dump().c_str());
            // Flushed on every event so a program reading a pipe sees each line as it happens.
            std::fflush(stdout);
            return;
        }
        _clearBar();
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    }

    // JSON mode reports every update as a progress event with empty text. Text mode draws the bar
    // on stderr, and only when stderr is a terminal.
    void progress(const TransferProgress &p)
    {
        if (_json) {
            event("progress",
                  json{{"file", p.fileName.toStdString()},
                       {"size", p.fileSize},
                       {"fraction", p.fraction},
                       {"bytes_per_second", p.bytesPerSecond},
                       {"current_file", p.currentFile},
                       {"total_files", p.totalFiles}},
                  {});
            return;
        }
        if (!_terminal)
            return;
        constexpr int width = 28;
        // For example, a fraction of 0.5 fills 14 of the 28 cells; the cast truncates, so the bar
        // is full only at 1.0.
        const int filled = int(p.fraction * width);
        const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
        // \r returns to the start of the line and \033[K erases the rest, so each update
        // overwrites the previous one in place.
        std::fprintf(stderr, "\r[%s] %3d%%  %s/s  %s (%d/%d)\033[K", qPrintable(bar), int(p.fraction * 100),
                     qPrintable(formatBytes(p.bytesPerSecond)), qPrintable(p.fileName), p.currentFile, p.totalFiles);
        // Marks the bar as shown so the next event line clears it first.
        _barShown = true;
    }

    // Every finished file is a JSON line; on a terminal the progress line says enough.
    void fileDone(const QString &name, qint64 size)
    {
        if (_json)
            event("file", json{{"name", name.toStdString()}, {"size", size}}, {});
    }

private:
    void _clearBar()
    {
        if (_barShown) {
            // Erases the bar line and leaves the cursor at its start for the event text.
            std::fprintf(stderr, "\r\033[K");
            _barShown = false;
        }
    }

    bool _json;
    bool _terminal;
    bool _barShown = false;
};

// A missing name or id falls back to placeholder text, for example "Unknown Device (?)".
QString peerLabel(const ConnectionState &state)
{
    return QStringLiteral("%1 (%2)").arg(state.remoteDeviceName.value_or(QStringLiteral("Unknown Device")),
                                         state.connectedDeviceId.value_or(QStringLiteral("?")));
}

// Prints the verification code of each new secure connection once its identity is known.
void reportConnections(ConnectionNotifier &connection, Reporter &reporter, QObject *context)
{
    // Holds the last code printed and is shared by the lambda's copies; it keeps the same
    // connection from being reported on every state change.
    auto shown = std::make_shared<QString>();
    QObject::connect(&connection, &StateHolder::changed, context, [&connection, &reporter, shown] {
        const ConnectionState &state = connection.state();
        // Nothing is printed until the link is secure and the peer has sent its name. Leaving the
        // connected state forgets the code, so a later reconnection is printed again even with the
        // same code.
        if (!connection.isSecure() || !state.remoteDeviceName) {
            if (state.status != ConnectionStatus::connected)
                shown->clear();
            return;
        }
        const QString code = connection.security().getVerificationCode();
        // The code is unchanged, so this state change concerns a connection that has already been
        // reported.
        if (*shown == code)
            return;
        *shown = code;
        reporter.event("connection",
                       json{{"peer", state.remoteDeviceName->toStdString()},
                            {"peer_id", state.connectedDeviceId.value_or(QString()).toStdString()},
                            {"code", code.toStdString()},
                            {"paired", state.isPaired},
                            {"identity_verified", state.isIdentityVerified}},
                       QStringLiteral("Connected to %1 - verification code %2%3")
                           .arg(peerLabel(state), code, state.isPaired ? QStringLiteral(" (trusted)") : QString()));
    });
}

// The end of a transfer, reported once per session id.
struct Outcome
{
    bool ended = false;
    bool completed = false;
};

void reportTransfer(TransferNotifier &transfer, Reporter &reporter, QObject *context,
                    std::function<void(const Outcome &)> onEnd)
{
    // Finished files come from their own signal rather than from the state, so each file is
    // reported exactly when the service emits it.
    QObject::connect(&transfer, &TransferNotifier::fileCompleted, context, [&reporter](const QString &name, qint64 size) {
        reporter.fileDone(name, size);
    });
    // The previous status and error live behind shared pointers so they persist between calls of
    // the lambda, which is copied into the connection.
    auto last = std::make_shared<TransferStateStatus>(TransferStateStatus::idle);
    auto lastError = std::make_shared<QString>();
    QObject::connect(&transfer, &StateHolder::changed, context, [&transfer, &reporter, last, lastError, onEnd] {
        const TransferState &state = transfer.state();
        const TransferStateStatus previous = *last;
        *last = state.status;
        if (state.progress && state.status == TransferStateStatus::inProgress)
            reporter.progress(*state.progress);
        const QString message = state.errorMessage.value_or(QString());
        // While connecting, each new non-empty error message is reported once as waiting; repeats
        // of the same text are suppressed.
        if (state.status == TransferStateStatus::connecting && !message.isEmpty() && message != *lastError) {
            reporter.event("waiting", json{{"message", message.toStdString()}}, message);
        }
        *lastError = message;
        // Completion and failure are acted on only when the status moves into them, so onEnd runs
        // once per transfer even if that state is published again.
        if (state.status == previous)
            return;
        if (state.status == TransferStateStatus::completed) {
            reporter.event("completed", json::object(), QStringLiteral("Transfer complete."));
            onEnd({true, true});
        } else if (state.status == TransferStateStatus::failed) {
            reporter.event("failed", json{{"message", message.toStdString()}},
                           QStringLiteral("Transfer failed: ") + message);
            onEnd({true, false});
        }
    });
}

// Each peer is printed when it first appears and again when what it offers changes.
void reportDevices(DiscoveryNotifier &discovery, Reporter &reporter, QObject *context)
{
    // Maps each device id to the summary last printed for it; a device is printed again only when
    // its summary text differs.
    auto shown = std::make_shared<QMap<QString, QString>>();
    QObject::connect(&discovery, &StateHolder::changed, context, [&discovery, &reporter, shown] {
        for (const DiscoveredDevice &d : discovery.devices()) {
            const QString summary = QStringLiteral("%1 at %2:%3%4%5")
                                        .arg(d.username, d.ip)
                                        .arg(d.port)
                                        .arg(d.platform ? QStringLiteral(", ") + *d.platform : QString())
                                        .arg(d.ftpPort ? QStringLiteral(", FTP port %1").arg(*d.ftpPort) : QString());
            // value() gives an empty string for an id not seen yet, and a summary is never empty,
            // so a first sighting is always printed.
            if (shown->value(d.id) == summary)
                continue;
            shown->insert(d.id, summary);
            // A missing platform or FTP port becomes JSON null rather than being left out.
            reporter.event("device",
                           json{{"id", d.id.toStdString()},
                                {"name", d.username.toStdString()},
                                {"ip", d.ip.toStdString()},
                                {"port", d.port},
                                {"platform", d.platform ? json(d.platform->toStdString()) : json(nullptr)},
                                {"ftp_port", d.ftpPort ? json(*d.ftpPort) : json(nullptr)}},
                           summary);
        }
    });
}

// Every command that talks to peers needs this device's id first.
} // namespace

std::vector<QCommandLineOption> receiveOptions()
{
    return {jsonOption(), acceptOption, dirOption, conflictOption, onceOption, noDiscoveryOption};
}

std::vector<QCommandLineOption> discoverOptions()
{
    return {jsonOption(), secondsOption};
}

int runDiscover(AppContainer &container, const QCommandLineParser &parser, const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fprintf(stderr, "tarnquill-cli discover: takes no arguments\n");
        return 2;
    }
    bool ok = false;
    // toInt fails on text or fractions such as "ten" or "2.5"; zero and negative numbers are
    // refused as well.
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds < 1) {
        std::fprintf(stderr, "tarnquill-cli discover: --seconds needs a whole number of seconds from 1\n");
        return 2;
    }
    if (!initializeDeviceId(container, "discover"))
        return 1;
    QObject context;
    quitOnSignals(&context);
    Reporter reporter(parser.isSet(jsonOption()));
    // The watcher is connected before the loop runs, so the first peers found are printed too.
    DiscoveryNotifier &discovery = container.discoveryNotifier();
    reportDevices(discovery, reporter, &context);
    reporter.event("looking", json{{"seconds", seconds}, {"id", container.deviceIdNotifier().deviceId().toStdString()}},
                   QStringLiteral("Looking for nearby devices for %1 s...").arg(seconds));
    // The time counts from when this device starts announcing, which happens on the first
    // turn of the event loop.
    QTimer::singleShot(0, &context, [&context, seconds] {
        // The nested timer starts the count of N seconds only once the loop is running; reaching
        // the end of the count exits with 0.
        QTimer::singleShot(std::chrono::seconds(seconds), &context, [] { QCoreApplication::exit(0); });
    });
    const int code = QCoreApplication::exec();
    // Stopping discovery early with a signal is not an error, so 130 becomes 0.
    return code == 130 ? 0 : code;
}

std::vector<QCommandLineOption> sendOptions()
{
    return {jsonOption()};
}

int runReceive(AppContainer &container, const QCommandLineParser &parser, const QStringList &args)
{
    if (!args.isEmpty()) {
        std::fprintf(stderr, "tarnquill-cli receive: takes no arguments\n");
        return 2;
    }
    const QString policy = parser.value(acceptOption);
    // Both option values are checked before the device id is touched, so a usage error never
    // reaches the preferences store.
    if (policy != QLatin1String("ask") && policy != QLatin1String("trusted") && policy != QLatin1String("all")) {
        std::fprintf(stderr, "tarnquill-cli receive: --accept takes ask, trusted or all\n");
        return 2;
    }
    const QString conflict = parser.value(conflictOption);
    if (conflict != QLatin1String("skip") && conflict != QLatin1String("overwrite")) {
        std::fprintf(stderr, "tarnquill-cli receive: --conflict takes skip or overwrite\n");
        return 2;
    }
    if (!initializeDeviceId(container, "receive"))
        return 1;
    // An explicit --dir is made absolute against the current directory; otherwise the download
    // path service supplies the folder.
    QString folder = parser.isSet(dirOption) ? QFileInfo(parser.value(dirOption)).absoluteFilePath()
                                             : container.downloadPathNotifier().ensureAvailablePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "tarnquill-cli receive: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    QObject context;
    quitOnSignals(&context);
    Reporter reporter(parser.isSet(jsonOption()));
    ConnectionNotifier &connection = container.connectionNotifier();
    TransferNotifier &transfer = container.transferNotifier();
    const bool once = parser.isSet(onceOption);
    // Holds the outcome of the latest transfer; it stays 0 until one fails.
    int status = 0;

    // The listening line is printed each time the session listener reports that it started, with
    // the port it got.
    QObject::connect(&connection, &ConnectionNotifier::listenerStarted, &context, [&] {
        reporter.event("listening",
                       json{{"port", connection.sessionPort()},
                            {"id", container.deviceIdNotifier().deviceId().toStdString()},
                            {"dir", folder.toStdString()}},
                       QStringLiteral("Listening on port %1, receiving into %2").arg(connection.sessionPort()).arg(folder));
    });
    if (!parser.isSet(noDiscoveryOption)) // announces this device so senders can find it
        reportDevices(container.discoveryNotifier(), reporter, &context);
    reportConnections(connection, reporter, &context);
    // Without --once the loop keeps running after each transfer, and status keeps the latest
    // outcome for when a signal stops it.
    reportTransfer(transfer, reporter, &context, [&](const Outcome &outcome) {
        status = outcome.completed ? 0 : 1;
        if (once)
            QCoreApplication::exit(status);
    });

    // Answers an offer that waits for the user: by policy, or by asking on the terminal.
    auto answered = std::make_shared<QString>();
    // Accepts into the folder first. If the service then reports conflicts, it accepts again,
    // giving the --conflict action for every offered file whose safe base name is among the
    // conflicting files. Entries without a string name get no action.
    auto accept = [&transfer, folder, conflict]() -> QCoro::Task<void> {
        co_await transfer.acceptTransfer(folder);
        if (transfer.state().status != TransferStateStatus::conflictsFound)
            co_return;
        json actions = json::object();
        const std::string action = conflict.toStdString();
        // When pendingFiles is absent, an empty array is used, which yields no actions.
        for (const json &entry : transfer.state().pendingFiles ? *transfer.state().pendingFiles : json::array()) {
            if (entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                transfer.state().conflictingFiles->contains(
                    transfer::safeBaseName(QString::fromStdString(entry["name"].get<std::string>())).value_or(QString())))
                actions[entry["name"].get<std::string>()] = json{{"action", action}};
        }
        co_await transfer.acceptTransfer(folder, actions);
    };
    // Standard input is read only while a prompt is open; the rest of the time the notifier stays
    // disabled and typed text is left unread.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    QObject::connect(&input, &QSocketNotifier::activated, &context, [&] {
        // Disabled again first so that one line answers one prompt.
        input.setEnabled(false);
        char line[64] = {};
        // At most 63 bytes are read, leaving room for the terminating zero; a read error or end of
        // input gives an empty reply, which counts as no.
        const auto got = ::read(STDIN_FILENO, line, sizeof(line) - 1);
        const QString reply = QString::fromLocal8Bit(line, got > 0 ? got : 0).trimmed().toLower();
        // If the state has moved on while the prompt waited, the reply is dropped.
        if (transfer.state().status != TransferStateStatus::waitingForAcceptance)
            return;
        // Only y or yes accepts, in any letter case and with spaces trimmed; anything else
        // declines, matching the [y/N] default.
        if (reply == QLatin1String("y") || reply == QLatin1String("yes")) {
            reporter.event("accepted", json::object(), QStringLiteral("Accepted."));
            accept();
        } else {
            reporter.event("declined", json::object(), QStringLiteral("Declined."));
            transfer.declineTransfer();
        }
    });
    QObject::connect(&transfer, &StateHolder::changed, &context, [&] {
        const TransferState &state = transfer.state();
        // Only incoming offers that the service is not accepting by itself are handled, and each
        // session id only once, because the state changes many times while it waits.
        if (state.status != TransferStateStatus::waitingForAcceptance || state.isSender || state.isAutoAccepting ||
            !state.sessionId || *answered == *state.sessionId)
            return;
        *answered = *state.sessionId;
        // A size counts only when it is an integer; names are collected as given, so the file
        // count is the number of entries that have a name.
        qint64 total = 0;
        json names = json::array();
        for (const json &entry : state.pendingFiles ? *state.pendingFiles : json::array()) {
            if (entry.is_object() && entry.contains("size") && entry["size"].is_number_integer())
                total += entry["size"].get<qint64>();
            if (entry.is_object() && entry.contains("name"))
                names.push_back(entry["name"]);
        }
        const ConnectionState &peer = connection.state();
        // Without a secure link the verification code is left empty.
        const QString code = connection.isSecure() ? connection.security().getVerificationCode() : QString();
        reporter.event("request",
                       json{{"session_id", state.sessionId->toStdString()},
                            {"files", names},
                            {"total_bytes", total},
                            {"peer", peer.remoteDeviceName.value_or(QString()).toStdString()},
                            {"code", code.toStdString()}},
                       QStringLiteral("%1 offers %2 file(s), %3 - verification code %4")
                           .arg(peerLabel(peer))
                           .arg(names.size())
                           .arg(formatBytes(double(total)), code));
        // The trusted policy needs both pairing and a verified identity; a peer that is paired but
        // not verified is declined.
        const bool trustedPeer = peer.isPaired && peer.isIdentityVerified;
        if (policy == QLatin1String("all") || (policy == QLatin1String("trusted") && trustedPeer)) {
            reporter.event("accepted", json::object(), QStringLiteral("Accepted."));
            accept();
        } else if (policy == QLatin1String("trusted")) {
            reporter.event("declined", json{{"reason", "not trusted"}},
                           QStringLiteral("Declined: the sender is not a trusted device."));
            transfer.declineTransfer();
        } else {
            // Under ask, a question is printed and standard input is enabled; the input handler
            // above then accepts or declines.
            std::printf("Accept? [y/N] ");
            std::fflush(stdout);
            input.setEnabled(true);
        }
    });

    const int exitCode = QCoreApplication::exec();
    // When stopped by a signal, the command reports the last transfer's outcome, or 0 if none has
    // failed.
    if (exitCode == 130)
        return status == 0 ? 0 : 1;
    return exitCode;
}

int runSend(AppContainer &container, const QCommandLineParser &parser, const QStringList &args)
{
    // The command needs the address and at least one file.
    if (args.size() < 2) {
        std::fprintf(stderr, "tarnquill-cli send: usage: send HOST[:PORT] FILE...\n");
        return 2;
    }
    QString host = args.first();
    // Port 5000 is used when the address names no port.
    quint16 port = 5000;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !host.contains(QLatin1Char(']')) && host.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        // Port 0 and values above 65535 are refused, so the cast below cannot wrap.
        if (!ok || value == 0 || value > 65535) {
            std::fprintf(stderr, "tarnquill-cli send: bad port in %s\n", qPrintable(host));
            return 2;
        }
        port = quint16(value);
        host = host.left(colon);
    }
    QStringList files;
    for (const QString &file : args.mid(1)) {
        const QFileInfo info(file);
        // exists() is also true for folders; each path is made absolute so it no longer depends on
        // the working directory.
        if (!info.exists()) {
            std::fprintf(stderr, "tarnquill-cli send: no such file: %s\n", qPrintable(file));
            return 2;
        }
        files.append(info.absoluteFilePath());
    }
    if (!initializeDeviceId(container, "send"))
        return 1;

    QObject context;
    quitOnSignals(&context);
    Reporter reporter(parser.isSet(jsonOption()));
    ConnectionNotifier &connection = container.connectionNotifier();
    TransferNotifier &transfer = container.transferNotifier();
    reportConnections(connection, reporter, &context);
    int status = 1;
    reportTransfer(transfer, reporter, &context, [&](const Outcome &outcome) {
        status = outcome.completed ? 0 : 1;
        // Send ends with its single transfer, whether it completes or fails.
        QCoreApplication::exit(status);
    });
    // announced lives inside the mutable lambda, so the waiting line is printed only once per run.
    QObject::connect(&transfer, &StateHolder::changed, &context, [&, announced = false]() mutable {
        if (transfer.state().status == TransferStateStatus::waitingForAcceptance && !announced) {
            announced = true;
            reporter.event("waiting_for_acceptance", json::object(),
                           QStringLiteral("Waiting for the receiver to accept..."));
        }
    });

    // A typed address names no device id; the receiver is identified by its code.
    DiscoveredDevice device;
    // The typed host also serves as the display name, since the address carries no device name.
    device.username = host;
    device.ip = host;
    device.port = port;
    device.type = DiscoveryType::wifi;
    // Progress and the end of the transfer arrive through the watchers connected above, which exit
    // the loop.
    transfer.initiateSend(device, files);
    const int exitCode = QCoreApplication::exec();
    // An interrupted send did not finish, so 130 becomes 1.
    return exitCode == 130 ? 1 : exitCode;
}

} // namespace tarnquill::cli
