#pragma once

#include <QByteArray>
#include <QString>

namespace tarnquill {

// This installation's long-lived Ed25519 identity. Peers remember the hash of its public
// key, so a trusted device is recognised on every later connection, and a signature over
// both handshake keys proves that the key's owner is on the other end of this session.
// The private key lives in its own owner-only file in the profile folder and nowhere else.
class IdentityKey
{
public:
    static constexpr char fileName[] = "identity_key";
    static constexpr char signatureContext[] = "tarnquill-identity-v1";

    // Loads the key from `profileDir`, or creates and stores a new one. A file that cannot
    // be read as a key is kept aside as "*.corrupt" and replaced. Throws std::runtime_error
    // when no key can be stored.
    static IdentityKey loadOrCreate(const QString &profileDir);

    QByteArray publicKey() const { return _publicKey; }
    // Lower-case hex SHA-256 of the public key: what the trusted store keeps.
    QString publicKeyHash() const;

    // The bytes an identity signature covers.
    static QByteArray signedMessage(const QByteArray &senderHandshakeKey, const QByteArray &receiverHandshakeKey,
                                    const QString &senderDeviceId);
    QByteArray signIdentity(const QByteArray &ownHandshakeKey, const QByteArray &peerHandshakeKey,
                            const QString &ownDeviceId) const;
    static bool verifyIdentity(const QByteArray &identityPublicKey, const QByteArray &signature,
                               const QByteArray &peerHandshakeKey, const QByteArray &ownHandshakeKey,
                               const QString &peerDeviceId);
    static QString hashOf(const QByteArray &identityPublicKey);

private:
    IdentityKey(QByteArray privateKey, QByteArray publicKey)
        : _privateKey(std::move(privateKey)), _publicKey(std::move(publicKey))
    {}

    QByteArray _privateKey;
    QByteArray _publicKey;
};

} // namespace tarnquill
