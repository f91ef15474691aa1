/*
 * Runs one connection's secure channel. initializeHandshake makes a key pair, finalizeHandshake
 * turns the peer's public key into a session key, and the seal and open methods use that key with
 * a fresh random nonce per message. The four optional keys are the shared state: sealing, opening
 * and the verification code all throw until _sessionKey exists, and reset empties them for the
 * next connection. encryptPayload sizes a buffer and delegates to encryptInto, while
 * decryptPayload repeats decryptInto's checks on its own buffer.
 */
#include "features/security/logic/security_service.h"

#include "core/log.h"

#include <cstring>

namespace tarnquill {

QByteArray SecurityService::initializeHandshake()
{
    QByteArray privateKey = crypto::x25519GeneratePrivateKey();
    QByteArray publicKey = crypto::x25519PublicKey(privateKey);
    // A second call replaces the pair, but a session key already derived stays until reset.
    _privateKey = std::move(privateKey);
    _publicKey = publicKey;
    return publicKey;
}

void SecurityService::finalizeHandshake(const QByteArray &remotePublicKey)
{
    if (!_privateKey)
        throw SecurityError("Handshake not initialized");
    _remotePublicKey = remotePublicKey;
    try {
        const QByteArray shared = crypto::x25519(*_privateKey, remotePublicKey);
        // Salt and info are empty, so both sides derive the same key from the shared secret alone.
        _sessionKey = crypto::hkdfSha256(shared, {}, {}, crypto::keySize);
    } catch (const crypto::CryptoError &e) {
        // Crypto failures are rethrown as SecurityError, so callers catch a single type.
        throw SecurityError(std::string("Invalid handshake key: ") + e.what());
    }
    logLine(QStringLiteral("SecurityService"), QStringLiteral("Session Key Established via ECDH/HKDF."));
}

void SecurityService::encryptInto(const char *data, qsizetype length, char *out)
{
    if (!_sessionKey)
        throw SecurityError("Session not secure");
    const QByteArray nonce = crypto::randomBytes(crypto::nonceSize);
    // The nonce goes first so that the opener can read it back from the first nonceSize bytes.
    std::memcpy(out, nonce.constData(), crypto::nonceSize);
    // Layout for 100 plaintext bytes: nonce at 0..12, ciphertext at 12..112, tag at 112..128, so
    // 128 bytes in all.
    _cipher.seal(*_sessionKey, out, data, length, out + crypto::nonceSize, out + crypto::nonceSize + length);
}

QByteArray SecurityService::encryptPayload(const QByteArray &plaintext)
{
    QByteArray sealed(plaintext.size() + sealOverhead, Qt::Uninitialized);
    encryptInto(plaintext.constData(), plaintext.size(), sealed.data());
    return sealed;
}

qsizetype SecurityService::decryptInto(const char *sealed, qsizetype size, char *out)
{
    if (!_sessionKey)
        throw SecurityError("Session not secure");
    // A 27-byte input throws here; a 28-byte input passes and opens to an empty plaintext.
    if (size < sealOverhead)
        throw SecurityError("Invalid encrypted data length");
    const qsizetype length = size - sealOverhead;
    // The tag is taken from just after the ciphertext; open returns false when it does not match.
    if (!_cipher.open(*_sessionKey, sealed, sealed + crypto::nonceSize, length, sealed + crypto::nonceSize + length,
                      out))
        throw SecurityError("SecretBox has wrong message authentication code (MAC)");
    return length;
}

QByteArray SecurityService::decryptPayload(const QByteArray &sealed)
{
    if (!_sessionKey)
        throw SecurityError("Session not secure");
    if (sealed.size() < sealOverhead)
        throw SecurityError("Invalid encrypted data length");
    const qsizetype length = sealed.size() - sealOverhead;
    // The buffer is allocated before the tag is checked; only a successful open returns it.
    QByteArray plain(length, Qt::Uninitialized);
    const char *nonce = sealed.constData();
    if (!_cipher.open(*_sessionKey, nonce, nonce + crypto::nonceSize, length, nonce + crypto::nonceSize + length,
                      plain.data()))
        throw SecurityError("SecretBox has wrong message authentication code (MAC)");
    return plain;
}

QString SecurityService::getVerificationCode() const
{
    if (!_sessionKey)
        throw SecurityError("Session not secure");
    return verificationCodeFor(*_sessionKey);
}

QString SecurityService::verificationCodeFor(const QByteArray &sessionKey)
{
    const QByteArray h = crypto::sha256(sessionKey);
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(h[i])); };
    // The first four hash bytes are read big-endian. For example, bytes 00 00 30 39 give 12345,
    // which is printed as "012345".
    const std::uint32_t v = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    return QStringLiteral("%1").arg(v % 1000000, 6, 10, QLatin1Char('0'));
}

QString SecurityService::getRemotePublicKeyHash() const
{
    if (!_remotePublicKey)
        throw SecurityError("Remote public key not available");
    // toHex yields lower-case hex of the 32-byte digest.
    return QString::fromLatin1(crypto::sha256(*_remotePublicKey).toHex());
}

void SecurityService::reset()
{
    // Only the keys are cleared; _cipher is kept for the next session.
    _privateKey.reset();
    _publicKey.reset();
    _remotePublicKey.reset();
    _sessionKey.reset();
}

} // namespace tarnquill
