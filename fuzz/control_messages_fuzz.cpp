// Feeds arbitrary decrypted payloads to the readers of the session's control messages: they
// may refuse a message, but never crash or accept a malformed one silently.
#include "features/connection/logic/control_messages.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace tarnquill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)control::isPlainBusyResponse(Packet{PacketType::json, payload});

    nlohmann::ordered_json message;
    try {
        message = control::parseMessage(payload);
    } catch (const std::invalid_argument &) {
        return 0;
    }
    const auto attempt = [](auto &&read) {
        try {
            read();
        } catch (const std::invalid_argument &) {
        }
    };
    attempt([&] { (void)control::text(message, "type"); });
    attempt([&] { (void)control::readIdentity(message); });
    attempt([&] {
        IncomingTransferRequest request = control::readRequestMembers(message);
        request.files = control::readFiles(message);
        for (const auto &file : request.files) {
            if (!file.is_object())
                __builtin_trap();
        }
    });
    attempt([&] { (void)control::count(message, "total_count"); });
    attempt([&] { (void)control::readTransferResponse(message); });
    return 0;
}
