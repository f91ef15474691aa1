// Feeds arbitrary packet sequences, as a sender could write them after decryption, to the
// transfer message readers and to the receiving state machine writing into a scratch
// folder. Whatever arrives, nothing may crash, and no file may appear outside that folder.
#include "features/transfer/logic/file_receiver.h"
#include "features/transfer/logic/transfer_messages.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tarnquill;

namespace {

void readers(const QByteArray &payload)
{
    const auto message = Packet{PacketType::json, payload}.jsonContent();
    if (!message)
        return;
    try {
        (void)transfer::readFileHeader(*message);
    } catch (const TransferError &) {
    }
    try {
        (void)transfer::readFileAck(*message);
    } catch (const TransferError &) {
    }
    (void)transfer::actionFor(*message, QStringLiteral("a"), 100);
    const auto name = message->find("name");
    if (name != message->end() && name->is_string()) {
        const auto base = transfer::safeBaseName(QString::fromStdString(name->get<std::string>()));
        if (base && (base->contains(QLatin1Char('/')) || base->contains(QLatin1Char('\\')) ||
                     *base == QLatin1String("..")))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/in");
    QDir(folder).removeRecursively();

    FileReceiver receiver(folder, QStringLiteral("fuzz-sender"));
    receiver.prepare();
    // Packets are framed in the input as: kind byte, 2-byte length, payload.
    std::size_t at = 0;
    while (at + 3 <= size) {
        const auto kind = PacketType(data[at] % 3);
        const std::size_t length = std::min<std::size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
        const QByteArray payload(reinterpret_cast<const char *>(data + at + 3), qsizetype(length));
        at += 3 + length;
        if (kind == PacketType::json)
            readers(payload);
        try {
            const FileReceiver::Step step = receiver.handle(Packet{kind, payload});
            if (step.completed || step.remoteReset)
                break;
        } catch (const TransferError &) {
            break;
        }
    }
    receiver.closeOpenFile();
    if (QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) !=
        QStringList{QStringLiteral("in")})
        __builtin_trap();
    return 0;
}
