/*
 * Keeps this profile's Ed25519 identity. loadOrCreate reads the seed stored as base64 text in the
 * profile directory, sets aside a file it cannot read, and writes a fresh seed. In both cases the
 * public key is derived from the seed, never stored. The signing helpers bind the identity to one
 * handshake. The signed message covers a fixed context, both handshake keys in
 * sender-then-receiver order, and the sender's device id.
 */
#include "features/security/logic/identity_key.h"

#include "core/log.h"
#include "features/security/logic/crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tarnquill {

namespace {

const QString component = QStringLiteral("IdentityKey");
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::optional<QByteArray> readSeed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming drops the trailing newline that writeSeed adds. A decoding error yields an empty
    // array, which then fails the size check.
    const QByteArray seed = QByteArray::fromBase64(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (seed.size() != crypto::keySize)
        return std::nullopt;
    return seed;
}

// Written under a temporary name that is made owner-only before the key goes in, then
// renamed: the key is never readable by others, not even for a moment.
void writeSeed(const QString &path, const QByteArray &seed)
{
    const QString temporary = path + QStringLiteral(".new");
    // A temporary file left by an earlier failed write is removed first, since NewOnly refuses to
    // open an existing file.
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !file.setPermissions(ownerOnly))
        throw std::runtime_error("cannot create " + temporary.toStdString());
    const QByteArray text = seed.toBase64() + '\n';
    // A short write or a failed flush throws before the rename, so the real key path is not
    // touched.
    if (file.write(text) != text.size() || !file.flush())
        throw std::runtime_error("cannot write " + temporary.toStdString());
    file.close();
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        throw std::runtime_error("cannot store " + path.toStdString());
    }
}

} // namespace

IdentityKey IdentityKey::loadOrCreate(const QString &profileDir)
{
    QDir().mkpath(profileDir);
    const QString path = QDir(profileDir).filePath(QLatin1String(fileName));
    if (QFileInfo::exists(path)) {
        if (const auto seed = readSeed(path))
            return IdentityKey(*seed, crypto::ed25519PublicKey(*seed));
        QString aside = path + QStringLiteral(".corrupt");
        // Earlier copies are never overwritten: the names tried are path.corrupt, then
        // path.corrupt.1, path.corrupt.2 and so on.
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = path + QStringLiteral(".corrupt.") + QString::number(n);
        QFile::rename(path, aside);
        logLine(
            component,
            QStringLiteral("The identity key file could not be read; kept it as %1 and made a new key.").arg(aside));
    }
    const QByteArray seed = crypto::ed25519GeneratePrivateKey();
    writeSeed(path, seed);
    return IdentityKey(seed, crypto::ed25519PublicKey(seed));
}

QString IdentityKey::hashOf(const QByteArray &identityPublicKey)
{
    // Lower-case hex of SHA-256, so always 64 characters.
    return QString::fromLatin1(crypto::sha256(identityPublicKey).toHex());
}

QString IdentityKey::publicKeyHash() const
{
    return hashOf(_publicKey);
}

QByteArray IdentityKey::signedMessage(const QByteArray &senderHandshakeKey, const QByteArray &receiverHandshakeKey,
                                      const QString &senderDeviceId)
{
    // Plain concatenation with no separators or lengths; the verifier must rebuild exactly the
    // same bytes.
    return QByteArray(signatureContext) + senderHandshakeKey + receiverHandshakeKey + senderDeviceId.toUtf8();
}

QByteArray IdentityKey::signIdentity(const QByteArray &ownHandshakeKey, const QByteArray &peerHandshakeKey,
                                     const QString &ownDeviceId) const
{
    return crypto::ed25519Sign(_privateKey, signedMessage(ownHandshakeKey, peerHandshakeKey, ownDeviceId));
}

bool IdentityKey::verifyIdentity(const QByteArray &identityPublicKey, const QByteArray &signature,
                                 const QByteArray &peerHandshakeKey, const QByteArray &ownHandshakeKey,
                                 const QString &peerDeviceId)
{
    // The peer was the sender, so its handshake key goes first and ours second, mirroring what
    // signIdentity built on the peer's side.
    return crypto::ed25519Verify(identityPublicKey, signedMessage(peerHandshakeKey, ownHandshakeKey, peerDeviceId),
                                 signature);
}

} // namespace tarnquill
