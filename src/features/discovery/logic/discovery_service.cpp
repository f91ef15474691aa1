/*
 * Runs the LAN side of discovery over one UDP socket. start binds the socket, joins two multicast
 * groups, works out the target list and starts a timer; each tick calls announce, which sends the
 * presence datagram to every target. Incoming datagrams go through _readDatagrams, which hands
 * each peer's presence to the callback and answers any that is not itself a reply. The
 * _announcement struct is the shared state: setters change it at any time, and the next build
 * picks the change up. stop closes the socket, and both announce and reading check for it, so
 * after stop they do nothing.
 */
#include "features/discovery/logic/discovery_service.h"

#include "core/log.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("DiscoveryService"), message);
}

// Lists every system interface under its system name, with only its IPv4 addresses that are
// neither loopback nor link-local. An interface with no such address is still listed, with an
// empty list.
QList<presence::Interface> localInterfaces()
{
    QList<presence::Interface> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        presence::Interface entry{interface.name(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && !ip.isLinkLocal())
                entry.ipv4.append(ip.toString());
        }
        interfaces.append(entry);
    }
    return interfaces;
}

} // namespace

DiscoveryService::DiscoveryService(QString deviceId, std::function<void(const DiscoveredDevice &)> onDeviceFound,
                                   Options options, QObject *parent)
    : QObject(parent), _onDeviceFound(std::move(onDeviceFound)), _options(std::move(options))
{
    _announcement.deviceId = std::move(deviceId);
    // The exception is caught inside the slot, so a failing tick is only logged and the timer
    // keeps firing.
    connect(&_timer, &QTimer::timeout, this, [this] {
        try {
            announce();
        } catch (const std::exception &e) {
            log(QStringLiteral("Broadcast timer recovered from: ") + QString::fromUtf8(e.what()));
        }
    });
}

// stop is a no-op once the socket is gone, so a service that was stopped earlier is destroyed
// without a second log line.
DiscoveryService::~DiscoveryService()
{
    stop();
}

// Stored exactly as given; presence::build itself leaves the user and password out whenever the
// port is empty.
void DiscoveryService::setFtp(std::optional<int> port, std::optional<QString> user, std::optional<QString> pass)
{
    _announcement.ftpPort = port;
    _announcement.ftpUser = std::move(user);
    _announcement.ftpPass = std::move(pass);
}

void DiscoveryService::start(const QString &name)
{
    _announcement.username = name;
    // The socket stays local until bind succeeds, so a failed start throws with _socket still
    // empty and isRunning still false.
    auto socket = std::make_unique<QUdpSocket>();
    // ShareAddress lets other sockets bind the same port, so another process can listen for the
    // same presence traffic.
    if (!socket->bind(_options.bindAddress, _options.port, QAbstractSocket::ShareAddress)) {
        const QString error = socket->errorString();
        log(QStringLiteral("Failed to start: ") + error);
        throw DiscoveryError(error.toStdString());
    }
    // A multicast TTL of 1 keeps announcements from being forwarded past the local network.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    // A failed join is only logged; the service still runs, sending to broadcast and hearing what
    // reaches the port.
    for (const char *group : {"239.255.255.250", "224.0.0.251"}) {
        if (!socket->joinMulticastGroup(QHostAddress(QString::fromLatin1(group))))
            log(QStringLiteral("Failed to join multicast on main socket: ") + socket->errorString());
    }
    // The signal is connected before ownership moves; moving the unique_ptr keeps the same object,
    // so the connection holds.
    connect(socket.get(), &QUdpSocket::readyRead, this, &DiscoveryService::_readDatagrams);
    _socket = std::move(socket);
    log(QStringLiteral("Bound to address %1 on port %2").arg(_socket->localAddress().toString()).arg(_socket->localPort()));

    // A supplied targets function replaces the interface scan entirely; the /24 broadcasts are
    // then not added.
    if (_options.targets) {
        _targets = _options.targets();
    } else {
        const auto interfaces = localInterfaces();
        _targets = presence::announcementTargets(interfaces);
        log(QStringLiteral("Unified listener started. Identified %1 interfaces for broadcasting.")
                .arg(interfaces.size()));
    }
    _timer.start(_options.period);
}

void DiscoveryService::stop()
{
    _timer.stop();
    if (!_socket)
        return;
    _socket->close();
    _socket.reset();
    log(QStringLiteral("Stopped"));
}

void DiscoveryService::announce()
{
    if (!_socket)
        return;
    const QByteArray datagram = presence::build(_announcement);
    // With the defaults (announcePort 0, port 45454), announcements go to 45454, the same port
    // this socket listens on.
    const quint16 port = _options.announcePort ? _options.announcePort : _options.port;
    for (const QHostAddress &target : std::as_const(_targets))
        _safeSend(datagram, target, port);
}

void DiscoveryService::_safeSend(const QByteArray &datagram, const QHostAddress &address, quint16 port)
{
    // writeDatagram returns -1 on failure; the target is logged and skipped, and the caller's loop
    // goes on to the rest.
    if (_socket->writeDatagram(datagram, address, port) < 0)
        log(QStringLiteral("Skipping unreachable discovery target %1: %2")
                .arg(address.toString(), _socket->errorString()));
}

void DiscoveryService::_readDatagrams()
{
    // _socket is checked on every pass, so a stop during the loop ends it instead of reading a
    // closed socket.
    while (_socket && _socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        bool isV4 = false;
        // Senders that do not convert to IPv4 are dropped; a converted sender is reported in plain
        // dotted form.
        const quint32 v4 = datagram.senderAddress().toIPv4Address(&isV4);
        if (!isV4)
            continue;
        const QString sender = QHostAddress(v4).toString();
        const auto received = presence::read(datagram.data(), sender, _announcement.deviceId);
        if (!received)
            continue; // not a peer's presence: dropped without a word
        // Only datagrams that are not replies get answered, so two peers never keep replying to
        // each other.
        if (_onDeviceFound)
            _onDeviceFound(received->device);
        // Answer at the port the datagram came from: a peer announces from its listening
        // port, so this is where it hears.
        if (!received->isReply && _socket)
            _safeSend(presence::build(_announcement, true), QHostAddress(v4), quint16(datagram.senderPort()));
    }
}

} // namespace tarnquill
