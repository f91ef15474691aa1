/*
 * Draws 16 bytes from OpenSSL's secure generator, stamps in the version and variant bits, and
 * prints them as hex in 8-4-4-4-12 groups.
 */
#include "core/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tarnquill {

QString createUuidV4()
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        throw std::runtime_error("secure random source unavailable");
    // The high nibble of byte 6 becomes 4, so the third group always starts with "4".
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    // The top two bits of byte 8 become 10, so the fourth group starts with 8, 9, a or b.
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 4122 variant

    static constexpr char hex[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 32 hex digits plus 4 dashes, 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.append(QLatin1Char('-'));
        text.append(QLatin1Char(hex[bytes[i] >> 4]));
        text.append(QLatin1Char(hex[bytes[i] & 0x0F]));
    }
    return text;
}

} // namespace tarnquill
