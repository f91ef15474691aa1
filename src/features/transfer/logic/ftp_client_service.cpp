/*
 * Drives one FTP server through libcurl easy handles that run on a CurlMulti worker. Each
 * operation builds a Request for a URL made from host, port and the remote folder segments, sets
 * its options, and awaits it through the local perform helper. That helper keeps the request, and
 * for uploads the Upload state, alive until curl lets go of them. Being connected means a login
 * probe succeeded while the CurlMulti keeps the connection for reuse. Disconnecting, or a failed
 * connect, replaces the CurlMulti to drop it. The folder is tracked as a segment list that changes
 * only after the server accepts the move, and failures throw FtpClientError with curl's text.
 */
#include "features/transfer/logic/ftp_client_service.h"

#include "core/log.h"
#include "features/transfer/logic/curl_multi.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace tarnquill {

namespace {

void log(const QString &message)
{
    logLine(QStringLiteral("FTP Client"), message);
}

// One curl easy handle set up for this client's server, freed when it goes.
class Request
{
public:
    // The byte arrays are members so the strings handed to curl stay valid for as long as the
    // handle does. NOSIGNAL keeps curl from using signals for timeouts, which matters because the
    // handle runs on another thread.
    Request(const QString &url, const QString &user, const QString &pass)
        : _easy(curl_easy_init()), _url(url.toUtf8()), _user(user.toUtf8()), _pass(pass.toUtf8())
    {
        // An empty buffer lets errorText tell whether curl wrote its own message.
        _error[0] = '\0';
        curl_easy_setopt(_easy, CURLOPT_URL, _url.constData());
        curl_easy_setopt(_easy, CURLOPT_USERNAME, _user.constData());
        curl_easy_setopt(_easy, CURLOPT_PASSWORD, _pass.constData());
        curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _error);
        curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT, FtpClientService::timeoutSeconds);
        curl_easy_setopt(_easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, FtpClientService::timeoutSeconds);
        // Together with LOW_SPEED_TIME, this aborts a transfer that moves under 1 byte per second
        // for 30 seconds.
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_TIME, FtpClientService::timeoutSeconds);
        curl_easy_setopt(_easy, CURLOPT_FTP_USE_EPSV, 1L); // passive; falls back to PASV
        // Any body curl receives, such as an MLSD listing, is appended to _body for body().
        curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &Request::collect);
        curl_easy_setopt(_easy, CURLOPT_WRITEDATA, &_body);
    }
    ~Request() { curl_easy_cleanup(_easy); }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    CURL *easy() const { return _easy; }
    const QByteArray &body() const { return _body; }

    // curl's own words, with the system's error name when the network refused.
    QString errorText(CURLcode code) const
    {
        // Prefers curl's detailed buffer over the generic code text. The tags added below are
        // exactly what mapConnectionError searches for: a refused connection gives "...
        // (ECONNREFUSED)", which becomes the firewall advice.
        QString text = _error[0] ? QString::fromUtf8(_error) : QString::fromUtf8(curl_easy_strerror(code));
        long osError = 0;
        curl_easy_getinfo(_easy, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            text += QStringLiteral(" (ECONNREFUSED)");
        if (osError == ETIMEDOUT || code == CURLE_OPERATION_TIMEDOUT)
            text += QStringLiteral(" (ETIMEDOUT)");
        if (osError == EHOSTUNREACH)
            text += QStringLiteral(" (EHOSTUNREACH)");
        return text;
    }

private:
    static size_t collect(char *data, size_t size, size_t count, void *body)
    {
        // Returning the full count tells curl that everything was taken; any other value would
        // make curl abort the transfer.
        static_cast<QByteArray *>(body)->append(data, qsizetype(size * count));
        return size * count;
    }

    CURL *_easy;
    QByteArray _url;
    QByteArray _user;
    QByteArray _pass;
    QByteArray _body;
    char _error[CURL_ERROR_SIZE];
};

// The file being sent. curl reads it and counts progress on its own thread; the owner's
// thread looks at the count.
struct Upload
{
    // The file is closed with fclose when the Upload goes, which happens only after the worker
    // releases it.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file{nullptr, &std::fclose};
    std::atomic<curl_off_t> sent{0};
    std::atomic<curl_off_t> total{0};

    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *upload = static_cast<Upload *>(self);
        const size_t n = std::fread(buffer, 1, size * count, upload->file.get());
        // Reads up to size*count bytes. Returning 0 without an error is end of file and ends the
        // upload; 0 with an error aborts it.
        return n == 0 && std::ferror(upload->file.get()) ? CURL_READFUNC_ABORT : n;
    }

    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now)
    {
        // Runs on the worker thread, and the atomics let the owner's timer read the counts without
        // a lock. The download counts are ignored.
        auto *upload = static_cast<Upload *>(self);
        upload->total = total;
        upload->sent = now;
        return 0;
    }
};

// Runs one request; the worker keeps the request and `extra` (what its callbacks use)
// until curl is done with them. No result: a disconnect dropped the request.
QCoro::Task<std::optional<CURLcode>> perform(CurlMulti &curl, std::shared_ptr<Request> request,
                                             std::shared_ptr<void> extra)
{
    // The handle is taken before the request is moved into the keep-alive pair.
    CURL *easy = request->easy();
    // The pair holds both owners behind one type-erased pointer, so the worker keeps the Request
    // and its callback data alive together.
    std::shared_ptr<void> keepAlive = std::make_shared<std::pair<std::shared_ptr<Request>, std::shared_ptr<void>>>(
        std::move(request), std::move(extra));
    co_return co_await curl.perform(easy, std::move(keepAlive));
}

QString failureText(const Request &request, std::optional<CURLcode> code)
{
    // No code means the CurlMulti went first, through a disconnect or reconnect, so the request
    // never finished.
    return code ? request.errorText(*code) : QStringLiteral("Not connected");
}

} // namespace

FtpClientService::FtpClientService(QObject *parent) : QObject(parent), _curl(std::make_unique<CurlMulti>()) {}

FtpClientService::~FtpClientService() = default;

// Matched by substring, so the tag that errorText appended chooses the advice; any other text is
// returned unchanged.
QString FtpClientService::mapConnectionError(const QString &error)
{
    if (error.contains(QLatin1String("ECONNREFUSED")) || error.contains(QLatin1String("10061")))
        return QStringLiteral("Connection Refused.\n1. Verify the other device has 'FTP Mode' active.\n2. Check Windows "
                              "Firewall if the server is a PC.");
    if (error.contains(QLatin1String("ETIMEDOUT")) || error.contains(QLatin1String("EHOSTUNREACH")))
        return QStringLiteral("Connection Timeout.\nVerify both devices are on the same Wi-Fi segment or hotspot.");
    return error;
}

std::vector<RemoteEntry> FtpClientService::parseMlsd(const QByteArray &listing)
{
    std::vector<RemoteEntry> entries;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // "fact=value;fact=value; name": the name follows the first space.
        const qsizetype space = line.indexOf(' ');
        // Lines with no space, such as the empty piece after the final newline, are skipped.
        if (space < 0)
            continue;
        RemoteEntry entry;
        entry.name = QString::fromUtf8(line.mid(space + 1));
        QString type;
        for (const QByteArray &fact : line.left(space).split(';')) {
            const qsizetype equals = fact.indexOf('=');
            if (equals < 0)
                continue;
            // Fact names are compared in lower case, so "Type" and "SIZE" are read as well.
            const QByteArray key = fact.left(equals).toLower();
            const QByteArray value = fact.mid(equals + 1);
            if (key == "type")
                type = QString::fromUtf8(value).toLower();
            else if (key == "size")
                entry.size = value.toLongLong();
        }
        // The listed folder itself (cdir), its parent (pdir) and dot names are dropped. Any type
        // other than "dir" is reported as a file.
        if (type == QLatin1String("cdir") || type == QLatin1String("pdir") || entry.name == QLatin1String(".") ||
            entry.name == QLatin1String("..") || entry.name.isEmpty())
            continue;
        entry.isFolder = type == QLatin1String("dir");
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString FtpClientService::remotePath() const
{
    // With no segments this gives "/".
    return QLatin1Char('/') + _segments.join(QLatin1Char('/'));
}

QString FtpClientService::_url(const QStringList &segments, bool folder) const
{
    QString host = _host;
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString url = QStringLiteral("ftp://%1:%2/").arg(host).arg(_port);
    QStringList encoded;
    for (const QString &segment : segments)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    url += encoded.join(QLatin1Char('/'));
    // A trailing slash makes curl treat the last segment as a folder to enter rather than a file
    // to fetch.
    if (folder && !segments.isEmpty())
        url += QLatin1Char('/');
    return url;
}

void FtpClientService::_requireConnection() const
{
    if (!_connected)
        throw FtpClientError("Not connected");
}

QCoro::Task<void> FtpClientService::connect(QString host, int port, QString user, QString pass)
{
    // The new settings are stored before the probe. On failure they stay, but _connected remains
    // false.
    co_await disconnect();
    _host = host;
    _port = port;
    _user = user;
    _pass = pass;
    _segments.clear();
    // The object may be destroyed while the request is awaited; the guard lets the coroutine
    // return without touching members.
    QPointer<FtpClientService> self(this);
    auto request = std::make_shared<Request>(_url({}, true), user, pass);
    curl_easy_setopt(request->easy(), CURLOPT_NOBODY, 1L); // log in and look, nothing more
    const std::optional<CURLcode> code = co_await perform(*_curl, request, nullptr);
    if (!self)
        co_return;
    // A missing code also compares unequal to CURLE_OK, so a dropped request fails here too.
    if (code != CURLE_OK) {
        const QString message = mapConnectionError(failureText(*request, code));
        log(QStringLiteral("Connection failed: ") + message);
        _connected = false;
        // A new worker discards any connection curl kept from the failed login, so the next
        // attempt starts fresh.
        _curl = std::make_unique<CurlMulti>(); // forget the half-open connection
        throw FtpClientError(message.toStdString());
    }
    _connected = true;
    log(QStringLiteral("Connected to %1:%2").arg(host).arg(port));
}

QCoro::Task<void> FtpClientService::disconnect()
{
    if (!_connected)
        co_return;
    _connected = false;
    _segments.clear();
    // Dropping the multi handle closes its kept connection (curl says QUIT on the way).
    try {
        // Per CurlMulti's contract, requests still pending end without a result, and their callers
        // then report "Not connected".
        _curl = std::make_unique<CurlMulti>();
    } catch (const std::exception &e) {
        log(QStringLiteral("Disconnect warning: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::vector<RemoteEntry>> FtpClientService::listDirectory()
{
    _requireConnection();
    auto request = std::make_shared<Request>(_url(_segments, true), _user, _pass);
    // MLSD on the folder URL; the listing arrives through Request::collect into the body.
    curl_easy_setopt(request->easy(), CURLOPT_CUSTOMREQUEST, "MLSD");
    const std::optional<CURLcode> code = co_await perform(*_curl, request, nullptr);
    if (code != CURLE_OK) {
        const QString error = failureText(*request, code);
        log(QStringLiteral("List directory failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    co_return parseMlsd(request->body());
}

QCoro::Task<bool> FtpClientService::changeDirectory(QString name)
{
    _requireConnection();
    // Resolves the name against the current folder: ".." drops a segment (never below the root),
    // "." is ignored, and other pieces are appended. From {a,b}, "../c" gives {a,c}, while an
    // absolute "/x/y" discards that result and gives {x,y}.
    QStringList target = _segments;
    for (const QString &piece : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (!target.isEmpty())
                target.removeLast();
        } else if (piece != QLatin1String("."))
            target.append(piece);
    }
    if (name.startsWith(QLatin1Char('/')))
        target = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto request = std::make_shared<Request>(_url(target, true), _user, _pass);
    curl_easy_setopt(request->easy(), CURLOPT_NOBODY, 1L); // enters the folder, lists nothing
    const std::optional<CURLcode> code = co_await perform(*_curl, request, nullptr);
    if (code != CURLE_OK) {
        const QString error = failureText(*request, code);
        log(QStringLiteral("Change directory failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    // Committed only after the server accepts the folder, so a failed change keeps the old one.
    _segments = target;
    co_return true;
}

QCoro::Task<void> FtpClientService::changeDirectoryUp()
{
    try {
        co_await changeDirectory(QStringLiteral(".."));
    } catch (const FtpClientError &e) {
        log(QStringLiteral("CDUP failed: ") + QString::fromUtf8(e.what()));
        // Logs under its own label and rethrows the same error to the caller.
        throw;
    }
}

QCoro::Task<void> FtpClientService::uploadFile(QString path, std::function<void(double)> onProgress)
{
    _requireConnection();
    auto upload = std::make_shared<Upload>();
    const QFileInfo info(path);
    // Only regular files are opened; a folder path gives "Cannot open" and a missing path gives
    // "No such file".
    if (info.isFile())
        upload->file.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!upload->file) {
        const QString error = info.exists() ? QStringLiteral("Cannot open ") + path
                                            : QStringLiteral("No such file: ") + path;
        log(QStringLiteral("Upload failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    QStringList target = _segments;
    // The remote name is the local file name in the current folder, and the URL has no trailing
    // slash because it names a file.
    target.append(info.fileName());
    auto request = std::make_shared<Request>(_url(target, false), _user, _pass);
    CURL *easy = request->easy();
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, upload.get());
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(info.size()));
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Upload::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, upload.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // Progress is looked at ten times a second, and once more at the end.
    double last = -1;
    // Reads the atomics, for example 512 sent of 2048 gives 0.25. The callback is skipped while
    // curl has no total yet and when the fraction has not changed since the last call.
    auto report = [&] {
        const curl_off_t total = upload->total;
        if (total <= 0 || !onProgress)
            return;
        const double fraction = double(upload->sent) / double(total);
        if (fraction != last) {
            last = fraction;
            onProgress(fraction);
        }
    };
    QTimer ticker;
    ticker.setInterval(progressIntervalMs);
    // The timer runs on the owner's thread while the coroutine is suspended below, so progress
    // reaches onProgress without crossing threads.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, report);
    ticker.start();
    // Passing the Upload as extra keeps the FILE and the counters alive for as long as curl's
    // callbacks can use them.
    const std::optional<CURLcode> code = co_await perform(*_curl, request, upload);
    ticker.stop();
    if (code != CURLE_OK) {
        const QString error = failureText(*request, code);
        log(QStringLiteral("Upload failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    // After a successful upload, reports the last count that the stopped timer may not have shown.
    report();
}

} // namespace tarnquill
