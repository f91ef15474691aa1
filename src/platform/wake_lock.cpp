/*
 * Holds a sleep inhibitor over D-Bus while enabled. Enabling first tries the session screensaver's
 * Inhibit and keeps its cookie. Failing that, it falls back to logind's inhibitor on the system
 * bus and keeps a duplicated file descriptor. Disabling releases whichever was taken. _enabled
 * records the requested state, not whether a lock was obtained, so isEnabled can be true with
 * nothing held.
 */
#include "platform/wake_lock.h"

#include "core/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("WakeLock"), message);
}

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString reason = QStringLiteral("A file transfer is running");

bool hasService(const QDBusConnection &bus, const QString &service)
{
    // The registration query is made only on a connected bus with an interface; a failed query's
    // value reads as false.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

} // namespace

DbusWakeLock::~DbusWakeLock()
{
    // The destructor releases whatever is held, and any exception is swallowed so it cannot escape
    // a destructor.
    try {
        setEnabled(false);
    } catch (...) {
    }
}

void DbusWakeLock::setEnabled(bool on)
{
    // A repeated call with the same value does nothing, so a second enable does not take a second
    // inhibitor.
    if (on == _enabled)
        return;
    _enabled = on;
    if (!on) {
        if (_screenSaverCookie) {
            auto call = QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       screenSaverService, QStringLiteral("UnInhibit"));
            call << *_screenSaverCookie;
            // UnInhibit is sent without waiting for a reply, so disabling never blocks and its
            // failure goes unnoticed.
            QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
            _screenSaverCookie.reset();
        }
        if (_logindFd >= 0) {
            ::close(_logindFd); // closing the descriptor ends logind's inhibitor
            _logindFd = -1;
        }
        return;
    }

    const QDBusConnection session = QDBusConnection::sessionBus();
    if (hasService(session, screenSaverService)) {
        auto call = QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                   screenSaverService, QStringLiteral("Inhibit"));
        call << QStringLiteral("Tarnquill") << reason;
        // Waits at most 2000 ms; a timeout or error gives an invalid reply, which is logged before
        // falling through to logind.
        const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.isValid()) {
            _screenSaverCookie = reply.value();
            // Once the screensaver inhibitor is held, logind is not asked.
            return;
        }
        log(QStringLiteral("Screensaver inhibit failed: ") + reply.error().message());
    }
    const QDBusConnection system = QDBusConnection::systemBus();
    if (hasService(system, logindService)) {
        auto call = QDBusMessage::createMethodCall(logindService, QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("Inhibit"));
        // "idle:sleep" in "block" mode asks logind to hold off both idle actions and sleep for as
        // long as the descriptor stays open.
        call << QStringLiteral("idle:sleep") << QStringLiteral("Tarnquill") << reason << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
        if (reply.isValid() && reply.value().isValid()) {
            // The descriptor is duplicated because QDBusUnixFileDescriptor closes its own copy
            // when the reply goes away; the duplicate keeps the inhibitor until disabling closes
            // it.
            _logindFd = ::dup(reply.value().fileDescriptor());
            return;
        }
        log(QStringLiteral("logind inhibit failed: ") + reply.error().message());
    }
    // Reached when neither inhibitor was taken; _enabled stays true, so a later disable only
    // clears the flag.
    log(QStringLiteral("No screensaver or login manager on D-Bus; the computer may sleep during the transfer."));
}

} // namespace tarnquill
