/*
 * Drives one portal connection over Boost.Beast without owning a socket. feed keeps unparsed bytes
 * and hands them to Impl::process, which creates a parser per request, routes once the header is
 * complete, and either stores a response for after the body or streams an upload into a QSaveFile.
 * finish then commits the upload or sends the stored response and resets the parser for the next
 * request on a keep-alive connection; fail answers parse and disk errors and closes. Once
 * `closing` is set, no further input is processed.
 */
#include "features/transfer/logic/portal_connection.h"

#include "core/log.h"
#include "features/transfer/logic/beast_request_head.h"
#include "features/transfer/logic/served_folder.h"
#include "features/transfer/logic/web_portal_template.h"

#include <QSaveFile>
#include <QUrl>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnquill {

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;

constexpr char textType[] = "text/plain; charset=utf-8";
// Headers beyond 16 KiB make Beast report header_limit, which fail answers with 431.
constexpr std::size_t headerLimit = 16 * 1024;

void log(const QString &message)
{
    logLine(QStringLiteral("HttpServerService"), message);
}

// A request body that goes wherever its sink says, piece by piece, never held whole.
struct StreamedBody
{
    // With no sink set, body bytes are counted as used and dropped, which is how unwanted bodies
    // are read past.
    struct value_type
    {
        // Returns false when the piece could not be stored; parsing then stops.
        std::function<bool(const char *, std::size_t)> sink;
    };

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : _body(body)
        {}
        void init(const boost::optional<std::uint64_t> &, error_code &ec) { ec = {}; }
        // Returns the bytes consumed before a sink refused a buffer; the io_error stops the parser
        // and process hands it to fail, where uploadError tells a disk failure from a malformed
        // request.
        template <class ConstBufferSequence> std::size_t put(const ConstBufferSequence &buffers, error_code &ec)
        {
            std::size_t used = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                if (_body.sink && !_body.sink(static_cast<const char *>(buffer.data()), buffer.size())) {
                    ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
                    return used;
                }
                used += buffer.size();
            }
            ec = {};
            return used;
        }
        void finish(error_code &ec) { ec = {}; }

    private:
        value_type &_body;
    };
};

using Parser = http::request_parser<StreamedBody>;

QByteArray bytesOf(boost::beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

struct Response
{
    int status = 200;
    QByteArray contentType = textType;
    QByteArray body;
    QByteArray extraHeaders;
};

Response plain(int status, QByteArray body)
{
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

} // namespace

struct PortalConnection::Impl
{
    PortalSettings settings;
    ServedFolder folder;
    Output out;
    // One parser per request: finish resets it, and process builds a fresh one when the next byte
    // arrives.
    std::optional<Parser> parser;
    // Bytes the parser has not consumed yet, kept in order until the next feed.
    std::string pending;
    // Makes route run once per request even though process sees the completed header on every
    // pass.
    bool routed = false;
    bool closing = false;
    // Sent once the request's body has been read (or thrown away).
    std::optional<Response> response;
    std::unique_ptr<QSaveFile> upload;
    QString uploadTarget;
    QString uploadError;

    Impl(const PortalSettings &s, Output o) : settings(s), folder(s.rootPath), out(std::move(o)) {}

    void newParser()
    {
        parser.emplace();
        parser->header_limit(headerLimit);
        // Lifts Beast's default body limit so uploads of any size are accepted.
        parser->body_limit(boost::none);
        routed = false;
        response.reset();
    }

    void send(const Response &r, bool close)
    {
        // The standard reason phrase for the code, so that 404 gives "HTTP/1.1 404 Not Found".
        const auto reason = http::obsolete_reason(http::int_to_status(unsigned(r.status)));
        QByteArray text = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + bytesOf(reason) + "\r\n";
        text += "Content-Type: " + r.contentType + "\r\n";
        text += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        text += r.extraHeaders;
        if (close)
            text += "Connection: close\r\n";
        text += "\r\n" + r.body;
        out.write(text);
        // Closing is marked before out.close so process stops at once and feed ignores anything
        // the peer still sends.
        if (close) {
            closing = true;
            out.close();
        }
    }

    bool hasBody() const
    {
        const auto &req = parser->get();
        // A Content-Length of 0 counts as no body; chunked or any Transfer-Encoding counts as one.
        return parser->chunked() || (parser->content_length() && *parser->content_length() > 0) ||
               req.find(http::field::transfer_encoding) != req.end();
    }

    bool expectsContinue() const
    {
        const auto &req = parser->get();
        const auto it = req.find(http::field::expect);
        return it != req.end() && boost::beast::iequals(it->value(), "100-continue");
    }

    // Answers a request whose body is not wanted: at once (closing) when the client waits for
    // permission before sending it, otherwise after reading it past.
    void answer(Response r)
    {
        // A client waiting for 100-continue has not sent its body, so the response goes out
        // immediately and the connection closes instead of waiting for bytes that may never come.
        if (hasBody() && expectsContinue()) {
            send(r, true);
            return;
        }
        response = std::move(r);
        // Eager mode lets the parser continue into the body within the same put call instead of
        // stopping after the header.
        parser->eager(true);
    }

    PortalRequestHead head() const { return portalRequestHead(parser->get()); }

    void route()
    {
        routed = true;
        const PortalRequestHead h = head();
        const QByteArray path = targetPath(h.target);
        // The query is left out: it may carry the token.
        log(QString::fromUtf8(h.method) + QLatin1Char(' ') + QString::fromUtf8(path));
        // The query token is not counted for API routes; only the page at "/" accepts it, and that
        // page sets the cookie the later API calls use.
        const bool authorized = isAuthorizedRequest(h, settings.authToken, false);
        const bool isGet = parser->get().method() == http::verb::get;
        if (isGet && path == "/") {
            if (!isAuthorizedRequest(h, settings.authToken, true))
                return answer(plain(403, "Unauthorized. Invalid Token."));
                    Response page = plain(200, WebPortalTemplate::getHtml(settings.deviceName, settings.fontStylesheetUrl).toUtf8());
            page.contentType = "text/html; charset=utf-8";
            // HttpOnly keeps page scripts from reading the token and SameSite=Strict keeps other
            // sites' requests from sending it.
            page.extraHeaders =
                "Set-Cookie: auth_token=" + settings.authToken.toUtf8() + "; Path=/; HttpOnly; SameSite=Strict\r\n";
            return answer(std::move(page));
        }
        if (isGet && path == "/api/files") {
            if (!authorized)
                return answer(plain(403, "Unauthorized"));
            // The file list is always an empty JSON array.
            Response list = plain(200, "[]");
            list.contentType = "application/json; charset=utf-8";
            return answer(std::move(list));
        }
        if (isGet && path.startsWith("/api/download/")) {
            if (!authorized)
                return answer(plain(403, "Unauthorized"));
            // sizeof counts the trailing NUL, so subtracting 1 gives the prefix length of 14.
            const QString name = QUrl::fromPercentEncoding(path.mid(int(sizeof "/api/download/") - 1));
            // Both branches answer 403; resolving the name only chooses which message is sent.
            if (folder.resolve(name))
                return answer(plain(403, "Downloads are not supported in this version."));
            return answer(plain(403, "Invalid compilation path"));
        }
        if (parser->get().method() == http::verb::post && path == "/api/upload") {
            if (!authorized)
                return answer(plain(403, "Unauthorized"));
            return startUpload(h);
        }
        answer(plain(404, "Route not found"));
    }

    void startUpload(const PortalRequestHead &h)
    {
        const auto name = queryParameter(h.target, QStringLiteral("name"));
        // A missing name and "?name=" are both refused with 400.
        if (!name || name->isEmpty())
            return answer(plain(400, "Missing \"name\" query parameter"));
        const auto target = folder.resolve(*name);
        if (!target)
            return answer(plain(400, "Invalid filename"));
        auto file = std::make_unique<QSaveFile>(*target);
        // Unbuffered makes each body piece go straight to the temporary file instead of collecting
        // in a Qt buffer.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QString error = file->errorString();
            log(QStringLiteral("Upload Error: ") + error);
            return answer(plain(500, error.toUtf8()));
        }
        upload = std::move(file);
        uploadTarget = *target;
        uploadError.clear();
        // Runs inside parser->put; returning false after a short write ends parsing, and fail
        // reports uploadError as a 500.
        parser->get().body().sink = [this](const char *data, std::size_t size) {
            if (upload->write(data, qint64(size)) != qint64(size)) {
                uploadError = upload->errorString();
                return false;
            }
            return true;
        };
        // 100 Continue goes out only after the name checks and the open succeeded, so the client
        // sends its body only into an open file.
        if (expectsContinue())
            out.write("HTTP/1.1 100 Continue\r\n\r\n");
        parser->eager(true);
    }

    void abandonUpload()
    {
        if (upload)
            upload->cancelWriting();
        upload.reset(); // the temporary file goes with it; the target was never touched
    }

    void finish()
    {
        // Read before the parser is reset; HTTP/1.1 keeps the connection alive unless the request
        // says "Connection: close", while HTTP/1.0 closes unless it asks otherwise.
        const bool keepAlive = parser->get().keep_alive();
        Response r;
        if (upload) {
            // commit replaces the target only now that the whole body has been written; if it
            // fails, the target keeps its old contents.
            if (upload->commit())
                r = plain(200, "Upload successful");
            else {
                const QString error = upload->errorString();
                log(QStringLiteral("Upload Error: ") + error);
                r = plain(500, error.toUtf8());
            }
            upload.reset();
        } else if (response) {
            r = *response;
        } else {
            // Used when neither an upload nor a stored response exists.
            r = plain(500, "No response");
        }
        // Reset before sending, so the next byte on a kept-alive connection starts a fresh
        // request.
        parser.reset();
        send(r, !keepAlive);
    }

    void fail(const error_code &ec)
    {
        // uploadError is set only by the sink, so a disk failure becomes a 500 with its message
        // rather than a 400.
        if (upload && !uploadError.isEmpty()) {
            log(QStringLiteral("Upload Error: ") + uploadError);
            abandonUpload();
            send(plain(500, uploadError.toUtf8()), true);
            return;
        }
        abandonUpload();
        const bool tooLarge = ec == http::error::header_limit;
        send(plain(tooLarge ? 431 : 400, tooLarge ? "Request header too large" : "Bad request"), true);
    }

    // Parses as much of [data, data + size) as it can; returns how much it used.
    std::size_t process(const char *data, std::size_t size)
    {
        std::size_t used = 0;
        // Keeps going while input remains, so several pipelined requests in one chunk are each
        // parsed and answered in turn.
        while (used < size && !closing) {
            if (!parser)
                newParser();
            error_code ec;
            const std::size_t n = parser->put(boost::asio::const_buffer(data + used, size - used), ec);
            used += n;
            // The parser has taken what it can use; the rest stays with the caller in pending.
            if (ec == http::error::need_more)
                break;
            if (ec) {
                fail(ec);
                break;
            }
            if (parser->is_header_done() && !routed) {
                try {
                    route();
                } catch (const std::exception &e) {
                    answer(plain(500, QByteArray(e.what())));
                }
                if (closing)
                    break;
            }
            // After finish the loop continues with the remaining bytes, which start the next
            // request.
            if (parser->is_done())
                finish();
        }
        return used;
    }
};

PortalConnection::PortalConnection(const PortalSettings &settings, Output output)
    : d(std::make_unique<Impl>(settings, std::move(output)))
{}

PortalConnection::~PortalConnection()
{
    // Cancels any unfinished upload so its temporary file is discarded when the connection goes
    // away.
    d->abandonUpload();
}

void PortalConnection::feed(const char *data, qint64 size)
{
    if (d->closing || size <= 0)
        return;
    // With nothing pending, the incoming buffer is parsed in place and only the unused tail is
    // copied; the parser may consume none of a partial header, so those bytes wait here and are
    // parsed again together with the next piece.
    if (d->pending.empty()) {
        const std::size_t used = d->process(data, std::size_t(size));
        if (!d->closing)
            d->pending.assign(data + used, std::size_t(size) - used);
        return;
    }
    d->pending.append(data, std::size_t(size));
    const std::size_t used = d->process(d->pending.data(), d->pending.size());
    d->pending.erase(0, used);
}

void PortalConnection::peerClosed()
{
    if (d->upload)
        log(QStringLiteral("Upload of ") + d->uploadTarget + QStringLiteral(" ended early; nothing was replaced"));
    d->abandonUpload();
    // Marking the connection as closing makes any later feed return at once.
    d->closing = true;
}

bool PortalConnection::isClosing() const
{
    return d->closing;
}

} // namespace tarnquill
