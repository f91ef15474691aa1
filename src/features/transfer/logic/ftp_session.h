#pragma once

#include "features/transfer/logic/upload_only_file_operations.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSaveFile;
class QTimer;

namespace tarnquill {

// The data connection of one FTP session, as the command handler sees it. The server
// implements it with sockets; tests and the fuzzer with fakes.
class FtpDataChannel
{
public:
    using Done = std::function<void(bool ok, const QString &error)>;

    virtual ~FtpDataChannel() = default;
    // Passive mode: listens for the client; the port to announce, or nothing on failure.
    virtual std::optional<quint16> listen() = 0;
    // Active mode: the client listens there; the channel connects when a transfer starts.
    virtual void connectTo(const QHostAddress &address, quint16 port) = 0;
    // Either of the above happened since the last transfer.
    virtual bool isPrepared() const = 0;
    // Sends the bytes and closes the connection.
    virtual void send(const QByteArray &bytes, Done done) = 0;
    // Takes everything the client sends until it closes the connection. `sink` returning
    // false ends the transfer as failed.
    virtual void receive(std::function<bool(const char *, qint64)> sink, Done done) = 0;
    // Drops the connection or listener, without calling back.
    virtual void close() = 0;
};

struct FtpCredentials
{
    QString username;
    QString password;
};

// One FTP control connection: reads command lines, answers them, runs transfers over its
// data channel, and keeps every path inside the served folder. Knows no socket.
class FtpSession : public QObject
{
    Q_OBJECT
public:
    struct Output
    {
        std::function<void(const QByteArray &)> reply;
        // Send what was replied, then end the control connection.
        std::function<void()> close;
    };
    struct Peer
    {
        QHostAddress remote; // the client, as the control connection sees it
        QHostAddress local;  // this server's address on that connection
    };

    static constexpr int maxLoginFailures = 3;
    static constexpr int maxLineLength = 4096;

    FtpSession(UploadOnlyFileOperations files, FtpCredentials credentials, std::unique_ptr<FtpDataChannel> data,
               Peer peer, Output output, int failedLoginDelayMs = 1000, QObject *parent = nullptr);
    ~FtpSession() override;

    void greet();
    // Raw bytes from the control connection.
    void receive(const char *data, qint64 size);
    // The control connection ended: a transfer in progress is abandoned.
    void controlClosed();

    bool isLoggedIn() const { return _loggedIn; }
    const QString &currentFolder() const { return _cwd; }

private:
    void _pump();
    void _handle(const QByteArray &line);
    void _reply(const QByteArray &text);
    void _replyText(int code, const QString &text);
    bool _requireLogin();
    void _user(const QString &argument);
    void _pass(const QString &argument);
    void _changeFolder(const QString &argument);
    void _passive(bool extended);
    void _active(const QString &argument, bool extended);
    void _list();
    void _store(const QString &argument, bool append);
    void _abort();
    void _finishUpload(bool ok, const QString &error);
    QString _path(const QString &argument) const;

    UploadOnlyFileOperations _files;
    FtpCredentials _credentials;
    std::unique_ptr<FtpDataChannel> _data;
    Peer _peer;
    Output _out;
    int _failedLoginDelayMs;

    QByteArray _input;
    std::deque<QByteArray> _queue;
    bool _busy = false; // a delayed reply or a transfer is under way; commands wait
    bool _closed = false;
    bool _loggedIn = false;
    std::optional<QString> _pendingUser;
    int _loginFailures = 0;
    QString _cwd = QStringLiteral("/");
    std::unique_ptr<QSaveFile> _upload;
    QString _uploadError;
    std::unique_ptr<QTimer> _delay;
};

} // namespace tarnquill
