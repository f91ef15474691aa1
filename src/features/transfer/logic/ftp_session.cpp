/*
 * Runs one FTP control conversation as a line-driven state machine. receive splits raw bytes into
 * lines and lets ABOR jump the queue while a transfer is under way; _pump hands the other lines
 * one by one to _handle and stops whenever _busy is set. Anything that waits (a failed-login
 * delay, a listing send or an upload) sets _busy and calls _pump again from its callback, so
 * replies stay in command order. Replies and closing go out through the Output callbacks, files
 * through UploadOnlyFileOperations, and transfers through the FtpDataChannel. Callbacks check a
 * QPointer because the session may already be deleted when they fire.
 */
#include "features/transfer/logic/ftp_session.h"

#include "core/log.h"
#include "features/security/logic/crypto.h"
#include "features/transfer/logic/served_folder.h"

#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("FtpServer"), message);
}

// A path inside a 257 reply: quotes are doubled.
QString quoted(const QString &path)
{
    QString text = path;
    // Doubling is how a 257 reply escapes a quote, so a folder named a"b is sent as "a""b" inside
    // the outer quotes.
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

std::optional<quint16> portNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // toUInt fails on non-digits, and both 0 and anything above 65535 are refused, so "0" and
    // "70000" both give nothing.
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

FtpSession::FtpSession(UploadOnlyFileOperations files, FtpCredentials credentials,
                       std::unique_ptr<FtpDataChannel> data, Peer peer, Output output, int failedLoginDelayMs,
                       QObject *parent)
    : QObject(parent), _files(std::move(files)), _credentials(std::move(credentials)), _data(std::move(data)),
      _peer(std::move(peer)), _out(std::move(output)), _failedLoginDelayMs(failedLoginDelayMs)
{}

FtpSession::~FtpSession()
{
    // Discards an upload still in progress, so destroying the session never commits a partial
    // file, and drops any data connection.
    if (_upload)
        _upload->cancelWriting();
    if (_data)
        _data->close();
}

void FtpSession::greet()
{
    _reply("220 Welcome to the FTP server");
}

void FtpSession::receive(const char *data, qint64 size)
{
    if (_closed)
        return;
    // Bytes accumulate until a newline arrives, and only complete lines leave _input. A trailing
    // CR is stripped, so both CRLF and a bare LF end a command.
    _input.append(data, size);
    qsizetype end;
    while ((end = _input.indexOf('\n')) >= 0) {
        QByteArray line = _input.left(end);
        _input.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // ABOR must get through while a transfer holds the other commands back.
        if (_busy && line.trimmed().toUpper() == "ABOR") {
            // _abort clears _busy and pumps, so the commands queued behind the transfer resume
            // after it.
            _abort();
            continue;
        }
        _queue.push_back(std::move(line));
    }
    // Only the unfinished tail left after splitting is measured: 5000 bytes with no newline are
    // dropped and answered with 500.
    if (_input.size() > maxLineLength) {
        _input.clear();
        _reply("500 Command line too long.");
    }
    _pump();
}

void FtpSession::controlClosed()
{
    // Setting _closed first silences _reply and stops _pump, so nothing more is sent on a
    // connection that is gone.
    _closed = true;
    _queue.clear();
    if (_upload) {
        log(QStringLiteral("Upload abandoned: the client went away"));
        // The upload is cancelled, not committed, so an upload cut off by the client leaves no
        // file.
        _upload->cancelWriting();
        _upload.reset();
    }
    if (_data)
        _data->close();
    // Destroying the timer also drops its pending failed-login callback.
    _delay.reset();
}

void FtpSession::_pump()
{
    // The loop stops as soon as a handled command sets _busy. That command's callback calls _pump
    // again to go on with what is left.
    while (!_busy && !_closed && !_queue.empty()) {
        const QByteArray line = std::move(_queue.front());
        _queue.pop_front();
        // Blank lines are dropped without a reply.
        if (!line.trimmed().isEmpty())
            _handle(line);
    }
}

void FtpSession::_reply(const QByteArray &text)
{
    // Every reply gets its CRLF here, so callers pass bare text. Multi-line replies such as FEAT
    // embed their own inner CRLFs.
    if (!_closed)
        _out.reply(text + "\r\n");
}

void FtpSession::_replyText(int code, const QString &text)
{
    _reply(QByteArray::number(code) + ' ' + text.toUtf8());
}

bool FtpSession::_requireLogin()
{
    if (_loggedIn)
        return true;
    _reply("530 Please login with USER and PASS.");
    return false;
}

QString FtpSession::_path(const QString &argument) const
{
    return normalizeVirtualPath(_cwd, argument);
}

void FtpSession::_handle(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    // The verb is matched case-insensitively. The argument is everything after the first space and
    // is not trimmed, so "STOR my file.txt" keeps its inner space.
    const QByteArray command = (space < 0 ? line : line.left(space)).toUpper();
    const QString argument = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));

    if (command == "USER")
        return _user(argument);
    if (command == "PASS")
        return _pass(argument);
    if (command == "QUIT") {
        // The 221 reply goes out before _closed is set. Output::close then sends it and ends the
        // connection, and _pump stops because _closed is now true.
        _reply("221 Goodbye.");
        _closed = true;
        _out.close();
        return;
    }
    if (command == "NOOP")
        return _reply("200 NOOP ok.");
    if (command == "SYST")
        return _reply("215 UNIX Type: L8");
    if (command == "FEAT")
        return _reply("211-Features:\r\n EPSV\r\n MLSD\r\n PASV\r\n UTF8\r\n211 End");
    if (command == "OPTS") {
        if (argument.trimmed().compare(QLatin1String("UTF8 ON"), Qt::CaseInsensitive) == 0)
            return _reply("200 UTF8 mode enabled.");
        return _reply("501 Option not understood.");
    }
    // Every command below this point needs a completed login; the ones above work before it.
    if (!_requireLogin())
        return;

    if (command == "PWD" || command == "XPWD")
        return _replyText(257, quoted(_cwd) + QStringLiteral(" is the current directory"));
    if (command == "CWD" || command == "XCWD")
        return _changeFolder(argument);
    if (command == "CDUP" || command == "XCUP")
        return _changeFolder(QStringLiteral(".."));
    if (command == "TYPE") {
        const QString type = argument.trimmed().toUpper();
        // Only binary and ASCII variants are accepted, and the reply names just the first letter:
        // "L 8" is answered "Type set to L.".
        if (type == QLatin1String("I") || type == QLatin1String("A") || type == QLatin1String("L 8") ||
            type == QLatin1String("A N"))
            return _replyText(200, QStringLiteral("Type set to ") + type.left(1) + QLatin1Char('.'));
        return _reply("504 Type not supported.");
    }
    if (command == "MODE") {
        if (argument.trimmed().toUpper() == QLatin1String("S"))
            return _reply("200 Mode set to S.");
        return _reply("504 Only stream mode is supported.");
    }
    if (command == "STRU") {
        if (argument.trimmed().toUpper() == QLatin1String("F"))
            return _reply("200 Structure set to F.");
        return _reply("504 Only file structure is supported.");
    }
    if (command == "PASV")
        return _passive(false);
    if (command == "EPSV") {
        // EPSV ALL is acknowledged without opening a listener.
        if (argument.trimmed().toUpper() == QLatin1String("ALL"))
            return _reply("200 EPSV ALL ok.");
        return _passive(true);
    }
    if (command == "PORT")
        return _active(argument, false);
    if (command == "EPRT")
        return _active(argument, true);
    // All three listing commands send the same lines, one for each entry from listFolder.
    if (command == "LIST" || command == "NLST" || command == "MLSD")
        return _list();
    if (command == "STOR")
        return _store(argument, false);
    if (command == "APPE")
        return _store(argument, true);
    if (command == "RETR")
        return _replyText(550, QStringLiteral("File not found ") + argument);
    if (command == "SIZE") {
        try {
            _files.fileSize(_path(argument));
        } catch (const FtpFileError &) {
        }
        return _reply("550 Failed to get file size");
    }
    if (command == "MDTM" || command == "RNFR" || command == "RNTO")
        return _reply("550 File not found");
    if (command == "DELE") {
        try {
            _files.deleteFile(_path(argument));
        } catch (const FtpFileError &e) {
            return _replyText(550, QStringLiteral("Failed to delete file ") + QString::fromUtf8(e.what()));
        }
    }
    if (command == "RMD" || command == "XRMD") {
        try {
            _files.deleteFolder(_path(argument));
        } catch (const FtpFileError &e) {
            return _replyText(550, QStringLiteral("Failed to delete directory ") + QString::fromUtf8(e.what()));
        }
    }
    if (command == "MKD" || command == "XMKD") {
        const QString path = _path(argument);
        if (argument.trimmed().isEmpty())
            return _reply("501 Syntax error in parameters or arguments.");
        try {
            _files.createFolder(path);
        } catch (const FtpFileError &e) {
            return _replyText(550, QStringLiteral("Create directory operation failed: ") + QString::fromUtf8(e.what()));
        }
        return _replyText(257, quoted(path) + QStringLiteral(" created"));
    }
    if (command == "ABOR")
        return _reply("226 No transfer to abort.");
    _reply("502 Command not implemented.");
}

void FtpSession::_user(const QString &argument)
{
    if (_loggedIn)
        return _reply("530 Already logged in.");
    _pendingUser = argument;
    _reply("331 Please specify the password.");
}

void FtpSession::_pass(const QString &argument)
{
    if (_loggedIn)
        return _reply("230 Already logged in.");
    // Each PASS uses up the name given by USER, whether it succeeds or fails, so every attempt
    // needs a fresh USER.
    if (!_pendingUser)
        return _reply("503 Login with USER first.");
    // Both compared whole, in time that does not tell where they differ.
    const bool userOk = crypto::constantTimeEquals(_pendingUser->toUtf8(), _credentials.username.toUtf8());
    // The two results go into separate variables, so both comparisons always run whether or not
    // the name matched.
    const bool passOk = crypto::constantTimeEquals(argument.toUtf8(), _credentials.password.toUtf8());
    _pendingUser.reset();
    if (userOk && passOk) {
        _loggedIn = true;
        log(QStringLiteral("Client logged in from ") + _peer.remote.toString());
        return _reply("230 Login successful.");
    }
    // A short password must not be guessable at network speed: every failure costs the
    // client a second, and a few end the connection.
    ++_loginFailures;
    log(QStringLiteral("Failed login from ") + _peer.remote.toString());
    // _busy holds back every queued command, including further USER and PASS, until the delayed
    // 530 is sent.
    _busy = true;
    // A new timer replaces any earlier one. The session owns it so that controlClosed can drop it.
    _delay = std::make_unique<QTimer>();
    _delay->setSingleShot(true);
    connect(_delay.get(), &QTimer::timeout, this, [this] {
        _busy = false;
        _reply("530 Login incorrect.");
        // With maxLoginFailures at 3, the third wrong login is answered and then the connection is
        // closed; earlier failures resume the queue.
        if (_loginFailures >= maxLoginFailures) {
            log(QStringLiteral("Closing the connection after %1 failed logins").arg(_loginFailures));
            _closed = true;
            _queue.clear();
            _out.close();
            return;
        }
        _pump();
    });
    _delay->start(_failedLoginDelayMs);
}

void FtpSession::_changeFolder(const QString &argument)
{
    // An empty argument means the root, so a bare CWD returns to "/". The folder changes only if
    // the resolved path is an existing folder.
    const QString path = _path(argument.isEmpty() ? QStringLiteral("/") : argument);
    if (!_files.isFolder(path))
        return _reply("550 Failed to change directory.");
    _cwd = path;
    _replyText(250, QStringLiteral("Directory successfully changed to ") + quoted(_cwd));
}

void FtpSession::_passive(bool extended)
{
    // The listener opens before the address check, which is why the non-IPv4 path below closes it
    // again.
    const auto port = _data->listen();
    if (!port)
        return _reply("425 Cannot open passive connection.");
    // EPSV announces only the port, so it also works on IPv6 connections.
    if (extended)
        return _replyText(229, QStringLiteral("Entering Extended Passive Mode (|||%1|)").arg(*port));
    bool isV4 = false;
    const quint32 address = _peer.local.toIPv4Address(&isV4);
    if (!isV4) {
        _data->close();
        return _reply("425 Use EPSV on this connection.");
    }
    _replyText(227, QStringLiteral("Entering Passive Mode (%1,%2,%3,%4,%5,%6).")
                        .arg(address >> 24)
                        .arg((address >> 16) & 0xff)
                        .arg((address >> 8) & 0xff)
                        .arg(address & 0xff)
                        .arg(*port >> 8)
                        .arg(*port & 0xff));
}

void FtpSession::_active(const QString &argument, bool extended)
{
    QHostAddress address;
    std::optional<quint16> port;
    if (extended) {
        // |1|132.235.1.2|6275|
        const QString text = argument.trimmed();
        if (text.size() >= 4) {
            const QStringList parts = text.mid(1, text.size() - 2).split(text.front());
            if (parts.size() == 3 && (parts[0] == QLatin1String("1") || parts[0] == QLatin1String("2"))) {
                address = QHostAddress(parts[1]);
                port = portNumber(parts[2]);
            }
        }
    } else {
        const QStringList parts = argument.trimmed().split(QLatin1Char(','));
        if (parts.size() == 6) {
            address = QHostAddress(parts.mid(0, 4).join(QLatin1Char('.')));
            bool okHigh = false, okLow = false;
            const uint high = parts[4].toUInt(&okHigh), low = parts[5].toUInt(&okLow);
            if (okHigh && okLow && high < 256 && low < 256)
                port = portNumber(QString::number(high * 256 + low));
        }
    }
    // An unparsable address gives a null QHostAddress, and portNumber refuses a port of 0, so both
    // cases end in 501.
    if (address.isNull() || !port)
        return _reply("501 Syntax error in parameters or arguments.");
    // Data goes only to the client itself, never to a third host on its say-so.
    if (!address.isEqual(_peer.remote, QHostAddress::TolerantConversion))
        return _reply("500 Illegal PORT command.");
    // The check above uses TolerantConversion, so a client seen as an IPv4-mapped IPv6 address
    // still matches its plain IPv4 form. Only the target is recorded here; by the channel's
    // contract it connects when a transfer starts.
    _data->connectTo(address, *port);
    _reply(extended ? "200 EPRT command successful." : "200 PORT command successful.");
}

void FtpSession::_list()
{
    // A data connection must have been prepared by PASV, EPSV, PORT or EPRT since the last
    // transfer.
    if (!_data->isPrepared())
        return _reply("425 Use PORT or PASV first.");
    // The whole listing is built in memory before the 150 reply and sent in one go.
    QByteArray listing;
    for (const QString &entry : _files.listFolder(_cwd))
        listing += entry.toUtf8() + "\r\n";
    _reply("150 Here comes the directory listing.");
    _busy = true;
    QPointer<FtpSession> self(this);
    // If the session is deleted before the send finishes, the QPointer check makes the callback do
    // nothing. Otherwise it clears _busy, reports the result and resumes the queued commands.
    _data->send(listing, [self](bool ok, const QString &error) {
        if (!self)
            return;
        self->_busy = false;
        if (ok)
            self->_reply("226 Transfer complete");
        else
            self->_replyText(425, QStringLiteral("Cannot open data connection: ") + error);
        self->_pump();
    });
}

void FtpSession::_store(const QString &argument, bool append)
{
    if (argument.trimmed().isEmpty())
        return _reply("501 Syntax error in parameters or arguments.");
    if (!_data->isPrepared())
        return _reply("425 Use PORT or PASV first.");
    const QString path = _path(argument);
    try {
        // If the file cannot be opened, the prepared data connection is closed as well, so the
        // client must prepare a new one before retrying.
        _upload = _files.openForUpload(path, append);
    } catch (const FtpFileError &e) {
        _data->close();
        return _replyText(553, QStringLiteral("Could not create file: ") + QString::fromUtf8(e.what()));
    }
    log(QStringLiteral("Receiving ") + path);
    _reply("150 Ok to send data.");
    _busy = true;
    // Cleared so that a failure from an earlier upload is never reported for this one.
    _uploadError.clear();
    QPointer<FtpSession> self(this);
    _data->receive(
        [self](const char *data, qint64 size) {
            if (!self || !self->_upload)
                return false;
            // A short write ends the transfer at once and keeps the disk error, which
            // _finishUpload prefers over the channel's error.
            if (self->_upload->write(data, size) != size) {
                self->_uploadError = self->_upload->errorString();
                return false;
            }
            return true;
        },
        [self](bool ok, const QString &error) {
            if (!self)
                return;
            // Let a control connection that closed together with the data connection be
            // seen first: a client that died mid-upload must not leave half a file.
            QTimer::singleShot(0, self, [self, ok, error] {
                if (self)
                    self->_finishUpload(ok, error);
            });
        });
}

void FtpSession::_finishUpload(bool ok, const QString &error)
{
    if (!_upload)
        return; // abandoned meanwhile
    _busy = false;
    // QSaveFile::commit makes the file appear only when everything arrived and was written;
    // otherwise cancelWriting discards it.
    if (ok && _upload->commit()) {
        _upload.reset();
        _reply("226 Transfer complete");
    } else {
        // The reason is chosen in this order: the sink's write error, then the data channel's
        // error, then whatever the file itself reports.
        const QString reason = !_uploadError.isEmpty() ? _uploadError : !error.isEmpty() ? error : _upload->errorString();
        _upload->cancelWriting();
        _upload.reset();
        log(QStringLiteral("Upload failed: ") + reason);
        _replyText(451, QStringLiteral("Transfer aborted: ") + reason);
    }
    _pump();
}

void FtpSession::_abort()
{
    // close does not call back, so the transfer's done callback never fires. A _finishUpload
    // already queued by singleShot then finds no upload and returns.
    _data->close();
    if (_upload) {
        _upload->cancelWriting();
        _upload.reset();
    }
    _busy = false;
    // The 426 reply answers the cut transfer and the 226 reply answers the ABOR itself.
    _reply("426 Connection closed; transfer aborted.");
    _reply("226 Abort successful.");
    _pump();
}

} // namespace tarnquill
