// Drives one FTP control session with arbitrary command bytes, over a data channel that
// hands uploads arbitrary bytes too. Whatever a client sends, nothing may crash, and no
// file may appear outside the served folder.
#include "features/transfer/logic/ftp_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tarnquill;

namespace {

// A data channel without sockets: transfers wait until the fuzzer lets them end.
class FakeChannel : public FtpDataChannel
{
public:
    std::optional<quint16> listen() override
    {
        _prepared = true;
        return quint16(40000);
    }
    void connectTo(const QHostAddress &, quint16) override { _prepared = true; }
    bool isPrepared() const override { return _prepared; }
    void send(const QByteArray &, Done done) override { _done = std::move(done); }
    void receive(std::function<bool(const char *, qint64)> sink, Done done) override
    {
        _sink = std::move(sink);
        _done = std::move(done);
    }
    void close() override
    {
        _prepared = false;
        _sink = nullptr;
        _done = nullptr;
    }

    // Ends a transfer under way: an upload first gets `bytes`.
    void finish(const QByteArray &bytes, bool ok)
    {
        auto sink = std::move(_sink);
        auto done = std::move(_done);
        _sink = nullptr;
        _done = nullptr;
        _prepared = false;
        bool stored = true;
        if (sink)
            stored = sink(bytes.constData(), bytes.size());
        if (done)
            done(ok && stored, ok ? QString() : QStringLiteral("cut"));
    }

private:
    bool _prepared = false;
    std::function<bool(const char *, qint64)> _sink;
    Done _done;
};

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_ftp_session";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    application();
    static QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/served");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/inner"));

    auto channel = std::make_unique<FakeChannel>();
    FakeChannel *data_channel = channel.get();
    bool closed = false;
    {
        FtpSession session(UploadOnlyFileOperations(root), {QStringLiteral("android"), QStringLiteral("1234")},
                           std::move(channel),
                           {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.1"))},
                           {[](const QByteArray &) {}, [&] { closed = true; }}, 0);
        session.greet();
        const QByteArray login("USER android\r\nPASS 1234\r\n"); // most inputs should get past it
        session.receive(login.constData(), login.size());
        // Pieces: a control byte, then up to 255 bytes. The control byte's low bits pick
        // what they are: command bytes, or the bytes of an upload that ends well or badly.
        std::size_t at = 0;
        while (at < size && !closed) {
            const std::uint8_t control = data[at];
            const std::size_t length = std::min<std::size_t>(control >> 2, size - at - 1);
            const QByteArray piece(reinterpret_cast<const char *>(data + at + 1), qsizetype(length));
            at += 1 + length;
            if ((control & 3) == 0)
                data_channel->finish(piece, true);
            else if ((control & 3) == 1)
                data_channel->finish(piece, false);
            else
                session.receive(piece.constData(), piece.size());
            QCoreApplication::processEvents();
        }
        session.controlClosed();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList outside = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (outside != QStringList{QStringLiteral("served")})
        __builtin_trap();
    return 0;
}
