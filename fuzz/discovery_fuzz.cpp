// Feeds arbitrary bytes to the two readers of what nearby devices broadcast: the LAN
// presence datagram and the BLE manufacturer record. They may drop anything, never crash.
#include "features/discovery/logic/ble_record.h"
#include "features/discovery/logic/presence_datagram.h"

#include <cstddef>
#include <cstdint>

using namespace tarnquill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto received = presence::read(bytes, QStringLiteral("10.0.0.2"), QStringLiteral("own-id"))) {
        if (received->device.id == QLatin1String("own-id") || received->device.ip != QLatin1String("10.0.0.2"))
            __builtin_trap();
    }
    const auto parsed = ble::parseManufacturerData(bytes);
    if (parsed.kind == ble::Parsed::device && parsed.found.type != DiscoveryType::ble)
        __builtin_trap();
    return 0;
}
