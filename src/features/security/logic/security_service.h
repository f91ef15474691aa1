#pragma once

#include "features/security/logic/crypto.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarnquill {

class SecurityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The secure channel of one session: a fresh X25519 key pair per connection, a session
// key from HKDF-SHA-256 over the shared secret, and every payload sealed with
// ChaCha20-Poly1305 as nonce (12) + ciphertext + tag (16). Keys live in memory only and
// are never logged.
class SecurityService
{
public:
    static constexpr int sealOverhead = crypto::nonceSize + crypto::tagSize;

    // A new key pair for this connection; returns its public key for the handshake packet.
    QByteArray initializeHandshake();
    // Derives the session key from the peer's public key. Throws "Handshake not
    // initialized" without a key pair; throws for a key that is not 32 valid bytes (the
    // received bytes stay recorded, and the session stays as it was).
    void finalizeHandshake(const QByteArray &remotePublicKey);

    bool isSecure() const { return _sessionKey.has_value(); }

    QByteArray encryptPayload(const QByteArray &plaintext);
    // Seals `length` bytes at `data` into `out`, which must hold length + 28 bytes; `out`
    // may overlap nothing but itself. No allocation.
    void encryptInto(const char *data, qsizetype length, char *out);
    QByteArray decryptPayload(const QByteArray &sealed);
    // Opens `size` sealed bytes into `out`, which must hold size - 28 bytes; returns the
    // plaintext length. Throws like decryptPayload. No allocation.
    qsizetype decryptInto(const char *sealed, qsizetype size, char *out);

    // Six digits both users compare: SHA-256 of the session key, first four bytes big-endian,
    // modulo 1,000,000, zero-padded.
    QString getVerificationCode() const;
    static QString verificationCodeFor(const QByteArray &sessionKey);
    // Lower-case hex SHA-256 of the peer's handshake key.
    QString getRemotePublicKeyHash() const;

    // This connection's own and the peer's handshake keys (for identity signatures).
    std::optional<QByteArray> localPublicKey() const { return _publicKey; }
    std::optional<QByteArray> remotePublicKey() const { return _remotePublicKey; }

    void reset();

private:
    std::optional<QByteArray> _privateKey;
    std::optional<QByteArray> _publicKey;
    std::optional<QByteArray> _remotePublicKey;
    std::optional<QByteArray> _sessionKey;
    crypto::ChaChaPoly _cipher;
};

} // namespace tarnquill
