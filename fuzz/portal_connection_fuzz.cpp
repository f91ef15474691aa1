// Feeds arbitrary bytes, in arbitrary pieces, to one web portal connection serving a
// scratch folder, then lets the peer go away. Whatever a client sends, nothing may crash,
// and no file may appear outside the served folder.
#include "features/transfer/logic/portal_connection.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tarnquill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/served");
    QDir(root).removeRecursively();
    QDir().mkpath(root);

    PortalSettings settings;
    settings.rootPath = root;
    settings.deviceName = QStringLiteral("<fuzz & device>");
    settings.authToken = QStringLiteral("Tok3nAbc");
    bool closed = false;
    qint64 written = 0;
    {
        PortalConnection connection(settings, {[&](const QByteArray &bytes) { written += bytes.size(); },
                                               [&] { closed = true; }});
        // The first byte of each piece tells its length, so the fuzzer also explores how a
        // request is cut across reads.
        std::size_t at = 0;
        while (at < size && !closed) {
            const std::size_t piece = std::min<std::size_t>(std::size_t(data[at]) * 4 + 1, size - at - 1);
            connection.feed(reinterpret_cast<const char *>(data + at + 1), qint64(piece));
            at += 1 + piece;
        }
        connection.peerClosed();
    }
    // The scratch folder holds the served folder and nothing else.
    const QStringList outside = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (outside != QStringList{QStringLiteral("served")})
        __builtin_trap();
    return 0;
}
