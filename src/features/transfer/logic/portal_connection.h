#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tarnquill {

// What the web portal serves, fixed when the server starts.
struct PortalSettings
{
    QString rootPath;
    QString deviceName = QStringLiteral("Device");
    QString authToken;
    QString fontStylesheetUrl;
};

// One HTTP connection to the web portal, without the socket: bytes go in through feed(),
// responses come out through `write`. Requests are parsed by Boost.Beast; an upload's
// body goes to disk as it arrives, into a temporary file beside its target that replaces
// the target only once the whole body is in.
class PortalConnection
{
public:
    struct Output
    {
        std::function<void(const QByteArray &)> write;
        // Send what was written, then end the connection.
        std::function<void()> close;
    };

    PortalConnection(const PortalSettings &settings, Output output);
    ~PortalConnection();
    PortalConnection(const PortalConnection &) = delete;
    PortalConnection &operator=(const PortalConnection &) = delete;

    void feed(const char *data, qint64 size);
    // The peer went away: an unfinished upload is thrown away, its target untouched.
    void peerClosed();
    bool isClosing() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarnquill
