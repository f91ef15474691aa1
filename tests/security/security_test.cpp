/*
 * Checks the crypto primitives against fixed expected outputs, then the session service built on
 * them. Each primitive test feeds fixed keys and inputs, compares the hex of the result, and
 * checks that a tampered input is refused. The session tests follow the order SecurityService
 * needs: initializeHandshake on both sides, then finalizeHandshake with the peer's public key.
 * Only after that can payloads be sealed and opened and a six-digit verification code read.
 * Further tests cover the errors thrown when that order is broken, the zero-padding of codes, and
 * the identity key file, which is created once, reused, kept owner-only and moved aside when
 * unreadable.
 */
#include "features/security/logic/crypto.h"
#include "features/security/logic/identity_key.h"
#include "features/security/logic/security_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnquill;

namespace {
// Turns a hex literal into raw bytes. QByteArray::fromHex skips characters that are not hex
// digits, so a malformed literal would quietly give shorter bytes rather than fail.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// finalizeHandshake throws "Handshake not initialized" without a prior initializeHandshake. Both
// public keys are therefore created first and only then crossed over, so each side finalizes with
// the other's key.
void pair(SecurityService &a, SecurityService &b)
{
    const QByteArray ka = a.initializeHandshake();
    const QByteArray kb = b.initializeHandshake();
    a.finalizeHandshake(kb);
    b.finalizeHandshake(ka);
}

// Runs the callable and returns the text of any std::exception it throws, or "<no error>" when it
// returns normally. That way a QCOMPARE against an expected message also fails when nothing was
// thrown. Exceptions not derived from std::exception are not caught and end the test function.
template <typename F> QString errorOf(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}
} // namespace

class SecurityTest : public QObject
{
    Q_OBJECT

private slots:
    // Derives both public keys from fixed private keys and compares them with expected hex. It
    // then checks that each side's exchange with the other's public key yields one identical
    // 32-byte shared value.
    void x25519Rfc7748()
    {
        const QByteArray alicePrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const QByteArray bobPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
        QCOMPARE(crypto::x25519PublicKey(alicePrivate).toHex(),
                 QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(crypto::x25519PublicKey(bobPrivate).toHex(),
                 QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared = QByteArray("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QCOMPARE(crypto::x25519(alicePrivate, crypto::x25519PublicKey(bobPrivate)).toHex(), shared);
        QCOMPARE(crypto::x25519(bobPrivate, crypto::x25519PublicKey(alicePrivate)).toHex(), shared);
        // A low-order point would give an all-zero secret: refused.
        QVERIFY_THROWS_EXCEPTION(crypto::CryptoError, crypto::x25519(alicePrivate, QByteArray(32, '\0')));
    }

    // Both rows use the same 22 bytes of 0x0b as input key. The second row passes empty salt and
    // info, so empty QByteArray arguments must be accepted and still give a fixed result.
    void hkdfRfc5869_data()
    {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("case 1")
            << QByteArray(22, '\x0b') << hex("000102030405060708090a0b0c") << hex("f0f1f2f3f4f5f6f7f8f9")
            << QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        QTest::newRow("case 3: empty salt and info")
            << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
            << QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }

    void hkdfRfc5869()
    {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // Asks for 42 bytes of output, which matches the 84 hex characters of each expected okm.
        QCOMPARE(crypto::hkdfSha256(ikm, salt, info, 42).toHex(), okm);
    }

    void chachaPolyRfc8439()
    {
        const QByteArray plaintext(
            "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
            "future, sunscreen would be it.");
        const QByteArray aad = hex("50515253c0c1c2c3c4c5c6c7");
        QByteArray key;
        // Builds the 32-byte key from 0x80 through 0x9f inclusive (0x9f - 0x80 + 1 = 32).
        for (int i = 0x80; i <= 0x9f; ++i)
            key.append(char(i));
        const QByteArray nonce = hex("070000004041424344454647");
        // seal writes exactly plaintext.size() bytes of ciphertext into out and 16 tag bytes into
        // tag. Both buffers are therefore preallocated to those sizes rather than grown.
        QByteArray out(plaintext.size(), Qt::Uninitialized);
        QByteArray tag(16, Qt::Uninitialized);
        crypto::ChaChaPoly cipher;
        cipher.seal(key, nonce.constData(), plaintext.constData(), plaintext.size(), out.data(), tag.data(), aad);
        QCOMPARE(out.toHex(),
                 QByteArray("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca96712"
                            "82fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58"
                            "fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"));
        QCOMPARE(tag.toHex(), QByteArray("1ae10b594f09e26a7e902ecbd0600691"));

        QByteArray back(out.size(), Qt::Uninitialized);
        QVERIFY(cipher.open(key, nonce.constData(), out.constData(), out.size(), tag.constData(), back.data(), aad));
        QCOMPARE(back, plaintext);
        // Flipping one bit of the tag must make open return false instead of accepting the data;
        // the same buffers are reused for the failing call.
        tag[0] = char(tag[0] ^ 1);
        QVERIFY(!cipher.open(key, nonce.constData(), out.constData(), out.size(), tag.constData(), back.data(), aad));
    }

    // Signs the empty message with a fixed secret seed. Ed25519 signing is deterministic, so the
    // signature can be compared byte for byte. Verifying the same signature against a different
    // message must fail.
    void ed25519Rfc8032()
    {
        const QByteArray secret = hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
        const QByteArray publicKey = crypto::ed25519PublicKey(secret);
        QCOMPARE(publicKey.toHex(), QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
        const QByteArray signature = crypto::ed25519Sign(secret, QByteArray());
        QCOMPARE(signature.toHex(),
                 QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb88215"
                            "90a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
        QVERIFY(crypto::ed25519Verify(publicKey, QByteArray(), signature));
        QVERIFY(!crypto::ed25519Verify(publicKey, QByteArray("x"), signature));
    }

    // Two paired services derive the same code and read each other's payloads in both directions.
    // The third service finalizes with a's public key, but a never saw c's key, so c derives a
    // different secret: its code differs and opening a's payload fails on the authentication
    // check.
    void twoSidesAgreeAndAThirdDoesNot()
    {
        SecurityService a, b, c;
        pair(a, b);
        QVERIFY(a.isSecure() && b.isSecure());
        QCOMPARE(a.getVerificationCode(), b.getVerificationCode());
        QCOMPARE(a.getVerificationCode().size(), 6);
        QCOMPARE(b.decryptPayload(a.encryptPayload("hello")), QByteArray("hello"));
        QCOMPARE(a.decryptPayload(b.encryptPayload("hi back")), QByteArray("hi back"));

        c.initializeHandshake();
        c.finalizeHandshake(*a.localPublicKey());
        QVERIFY(c.getVerificationCode() != a.getVerificationCode());
        QCOMPARE(errorOf([&] { c.decryptPayload(a.encryptPayload("secret")); }),
                 QStringLiteral("SecretBox has wrong message authentication code (MAC)"));

        // The remote key hash is the lowercase hex SHA-256 of the peer's public key: 32 digest
        // bytes become 64 hex characters, which the pattern on the next line enforces.
        QCOMPARE(a.getRemotePublicKeyHash(), QString::fromLatin1(crypto::sha256(*b.localPublicKey()).toHex()));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a.getRemotePublicKeyHash()).hasMatch());
    }

    void sealedLayout()
    {
        SecurityService a, b;
        pair(a, b);
        const QByteArray empty = a.encryptPayload(QByteArray());
        // Even an empty payload grows to 28 bytes. That makes 28 the smallest valid sealed length,
        // which the 27-byte case below relies on.
        QCOMPARE(empty.size(), 28);
        QCOMPARE(b.decryptPayload(empty), QByteArray());
        // A fresh nonce every time: the same text never seals the same way twice.
        QVERIFY(a.encryptPayload("same") != a.encryptPayload("same"));

        // One byte below that minimum is refused by its length, with a message of its own rather
        // than the MAC error.
        QCOMPARE(errorOf([&] { b.decryptPayload(QByteArray(27, 'x')); }),
                 QStringLiteral("Invalid encrypted data length"));
        QByteArray tampered = a.encryptPayload("payload");
        // Flipping a bit in the last byte changes authenticated data, so opening fails on the MAC.
        tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x40);
        QCOMPARE(errorOf([&] { b.decryptPayload(tampered); }),
                 QStringLiteral("SecretBox has wrong message authentication code (MAC)"));
        QByteArray flipped = a.encryptPayload("payload");
        // Byte 13 also lies inside the sealed message. Only the exception type is checked here,
        // not the message text.
        flipped[13] = char(flipped[13] ^ 1);
        QVERIFY_THROWS_EXCEPTION(SecurityError, b.decryptPayload(flipped));
    }

    // Every operation that needs a finished handshake throws before one. The remote hash reports a
    // missing key rather than an insecure session, and finalize without a prior initialize has its
    // own message.
    void failuresBeforeTheHandshake()
    {
        SecurityService s;
        QCOMPARE(errorOf([&] { s.encryptPayload("x"); }), QStringLiteral("Session not secure"));
        QCOMPARE(errorOf([&] { s.decryptPayload(QByteArray(40, 'x')); }), QStringLiteral("Session not secure"));
        QCOMPARE(errorOf([&] { s.getVerificationCode(); }), QStringLiteral("Session not secure"));
        QCOMPARE(errorOf([&] { s.getRemotePublicKeyHash(); }), QStringLiteral("Remote public key not available"));
        QCOMPARE(errorOf([&] { s.finalizeHandshake(QByteArray(32, 'k')); }),
                 QStringLiteral("Handshake not initialized"));
        QVERIFY(!s.isSecure());
    }

    // A 31-byte peer key is one short of a 32-byte key, so finalize throws and the session stays
    // insecure. The bytes that arrived are still kept until reset clears them.
    void aHandshakeKeyOfTheWrongLengthLeavesTheSessionInsecure()
    {
        SecurityService s;
        s.initializeHandshake();
        QVERIFY_THROWS_EXCEPTION(SecurityError, s.finalizeHandshake(QByteArray(31, 'k')));
        QVERIFY(!s.isSecure());
        QCOMPARE(s.remotePublicKey(), QByteArray(31, 'k')); // what arrived is still recorded
        s.reset();
        QVERIFY(!s.remotePublicKey());
    }

    // The test rebuilds the code number independently: the first four bytes of SHA-256 of the
    // session key, read big-endian and reduced mod 1000000. For example, v = 3000004321 gives
    // 4321, which must appear as "004321".
    void verificationCodesArePaddedToSixDigits()
    {
        // Find session keys whose code number is small, and check the text independently.
        int checked = 0;
        // Roughly one random key in ten gives a value under 100000, so 5000 draws make missing
        // three hits very unlikely while still bounding the loop.
        for (int i = 0; i < 5000 && checked < 3; ++i) {
            const QByteArray key = crypto::randomBytes(32);
            const QByteArray h = crypto::sha256(key);
            // Each byte is cast through quint8 first, so values of 0x80 and above are not
            // sign-extended before shifting.
            const quint32 v = (quint32(quint8(h[0])) << 24) | (quint32(quint8(h[1])) << 16) |
                              (quint32(quint8(h[2])) << 8) | quint32(quint8(h[3]));
            if (v % 1000000 >= 100000)
                continue;
            const QString code = SecurityService::verificationCodeFor(key);
            QCOMPARE(code.size(), 6);
            QVERIFY(code.startsWith(QLatin1Char('0')));
            QCOMPARE(code.toUInt(), v % 1000000);
            ++checked;
        }
        QCOMPARE(checked, 3);
    }

    void identityKeyIsKeptPrivatelyAndSignsTheSession()
    {
        QTemporaryDir dir;
        const IdentityKey key = IdentityKey::loadOrCreate(dir.path());
        const QString path = QDir(dir.path()).filePath(QLatin1String(IdentityKey::fileName));
        // Masks out the owner and user read and write bits. Any group or other access left over
        // makes the result non-empty, and the comparison fails.
        QCOMPARE(QFile::permissions(path) &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        // Loading the same folder again reads the stored file back instead of creating a new key,
        // so the public key matches.
        QCOMPARE(IdentityKey::loadOrCreate(dir.path()).publicKey(), key.publicKey());
        QCOMPARE(key.publicKeyHash(), QString::fromLatin1(crypto::sha256(key.publicKey()).toHex()));

        const QByteArray mine = crypto::randomBytes(32);
        const QByteArray theirs = crypto::randomBytes(32);
        const QString id = QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
        const QByteArray signature = key.signIdentity(mine, theirs, id);
        // The receiver sees the keys the other way round.
        QVERIFY(IdentityKey::verifyIdentity(key.publicKey(), signature, mine, theirs, id));
        // Swapping the two session keys, replacing one of them, changing the id or passing a
        // malformed 5-byte public key each makes verification return false rather than throw.
        QVERIFY(!IdentityKey::verifyIdentity(key.publicKey(), signature, theirs, mine, id));
        QVERIFY(!IdentityKey::verifyIdentity(key.publicKey(), signature, mine, crypto::randomBytes(32), id));
        QVERIFY(!IdentityKey::verifyIdentity(key.publicKey(), signature, mine, theirs, QStringLiteral("another id")));
        QVERIFY(!IdentityKey::verifyIdentity(QByteArray(5, 'x'), signature, mine, theirs, id));
    }

    void anUnreadableIdentityFileIsKeptAside()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QLatin1String(IdentityKey::fileName));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a key");
        file.close();
        // ignoreMessage hides the expected debug line and also fails the test if the line is never
        // printed, so the warning text is part of what is checked.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^IdentityKey: The identity key file could not be read")));
        const IdentityKey key = IdentityKey::loadOrCreate(dir.path());
        QCOMPARE(key.publicKey().size(), 32);
        // The unreadable file is renamed with a .corrupt suffix rather than overwritten, and a
        // fresh 32-byte key is created in its place.
        QVERIFY(QFile::exists(path + QStringLiteral(".corrupt")));
    }
};

// Expands to a main that runs every private slot under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(SecurityTest)

#include "security_test.moc"
