#include "features/transfer/logic/ftp_client_service.h"

#include "core/log.h"
#include "features/transfer/logic/curl_multi.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <cerrno>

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
    Request(const QString &url, const QString &user, const QString &pass)
        : _easy(curl_easy_init()), _url(url.toUtf8()), _user(user.toUtf8()), _pass(pass.toUtf8())
    {
        _error[0] = '\0';
        curl_easy_setopt(_easy, CURLOPT_URL, _url.constData());
        curl_easy_setopt(_easy, CURLOPT_USERNAME, _user.constData());
        curl_easy_setopt(_easy, CURLOPT_PASSWORD, _pass.constData());
        curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _error);
        curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT, FtpClientService::timeoutSeconds);
        curl_easy_setopt(_easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, FtpClientService::timeoutSeconds);
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_TIME, FtpClientService::timeoutSeconds);
        curl_easy_setopt(_easy, CURLOPT_FTP_USE_EPSV, 1L); // passive; falls back to PASV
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

struct Upload
{
    QFile file;
    std::function<void(double)> onProgress;
    double last = -1;

    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *upload = static_cast<Upload *>(self);
        const qint64 n = upload->file.read(buffer, qint64(size * count));
        return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
    }

    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now)
    {
        auto *upload = static_cast<Upload *>(self);
        if (total > 0 && upload->onProgress) {
            const double fraction = double(now) / double(total);
            if (fraction != upload->last) {
                upload->last = fraction;
                upload->onProgress(fraction);
            }
        }
        return 0;
    }
};

} // namespace

FtpClientService::FtpClientService(QObject *parent) : QObject(parent), _curl(std::make_unique<CurlMulti>()) {}

FtpClientService::~FtpClientService() = default;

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
        if (space < 0)
            continue;
        RemoteEntry entry;
        entry.name = QString::fromUtf8(line.mid(space + 1));
        QString type;
        for (const QByteArray &fact : line.left(space).split(';')) {
            const qsizetype equals = fact.indexOf('=');
            if (equals < 0)
                continue;
            const QByteArray key = fact.left(equals).toLower();
            const QByteArray value = fact.mid(equals + 1);
            if (key == "type")
                type = QString::fromUtf8(value).toLower();
            else if (key == "size")
                entry.size = value.toLongLong();
        }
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
    co_await disconnect();
    _host = host;
    _port = port;
    _user = user;
    _pass = pass;
    _segments.clear();
    QPointer<FtpClientService> self(this);
    Request request(_url({}, true), user, pass);
    curl_easy_setopt(request.easy(), CURLOPT_NOBODY, 1L); // log in and look, nothing more
    const CURLcode code = co_await _curl->perform(request.easy());
    if (!self)
        co_return;
    if (code != CURLE_OK) {
        const QString message = mapConnectionError(request.errorText(code));
        log(QStringLiteral("Connection failed: ") + message);
        _connected = false;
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
        _curl = std::make_unique<CurlMulti>();
    } catch (const std::exception &e) {
        log(QStringLiteral("Disconnect warning: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::vector<RemoteEntry>> FtpClientService::listDirectory()
{
    _requireConnection();
    Request request(_url(_segments, true), _user, _pass);
    curl_easy_setopt(request.easy(), CURLOPT_CUSTOMREQUEST, "MLSD");
    const CURLcode code = co_await _curl->perform(request.easy());
    if (code != CURLE_OK) {
        const QString error = request.errorText(code);
        log(QStringLiteral("List directory failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    co_return parseMlsd(request.body());
}

QCoro::Task<bool> FtpClientService::changeDirectory(QString name)
{
    _requireConnection();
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
    Request request(_url(target, true), _user, _pass);
    curl_easy_setopt(request.easy(), CURLOPT_NOBODY, 1L); // enters the folder, lists nothing
    const CURLcode code = co_await _curl->perform(request.easy());
    if (code != CURLE_OK) {
        const QString error = request.errorText(code);
        log(QStringLiteral("Change directory failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    _segments = target;
    co_return true;
}

QCoro::Task<void> FtpClientService::changeDirectoryUp()
{
    try {
        co_await changeDirectory(QStringLiteral(".."));
    } catch (const FtpClientError &e) {
        log(QStringLiteral("CDUP failed: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<void> FtpClientService::uploadFile(QString path, std::function<void(double)> onProgress)
{
    _requireConnection();
    auto upload = std::make_unique<Upload>();
    upload->file.setFileName(path);
    upload->onProgress = std::move(onProgress);
    if (!upload->file.open(QIODevice::ReadOnly)) {
        const QString error = upload->file.errorString();
        log(QStringLiteral("Upload failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
    QStringList target = _segments;
    target.append(QFileInfo(path).fileName());
    Request request(_url(target, false), _user, _pass);
    curl_easy_setopt(request.easy(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(request.easy(), CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(request.easy(), CURLOPT_READDATA, upload.get());
    curl_easy_setopt(request.easy(), CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->file.size()));
    curl_easy_setopt(request.easy(), CURLOPT_XFERINFOFUNCTION, &Upload::progress);
    curl_easy_setopt(request.easy(), CURLOPT_XFERINFODATA, upload.get());
    curl_easy_setopt(request.easy(), CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = co_await _curl->perform(request.easy());
    if (code != CURLE_OK) {
        const QString error = request.errorText(code);
        log(QStringLiteral("Upload failed: ") + error);
        throw FtpClientError(error.toStdString());
    }
}

} // namespace tarnquill
