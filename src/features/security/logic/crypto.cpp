/*
 * Implements the crypto functions over OpenSSL's EVP interface. Each function builds the OpenSSL
 * objects it needs and holds them in unique_ptr wrappers, so a throw still frees them. It checks
 * every call and turns any failure into CryptoError. Keys go in and out as raw 32-byte strings,
 * which the helpers turn into EVP_PKEY objects after a size check. ChaChaPoly is the one stateful
 * piece: it owns a cipher context and reinitializes it with key and nonce at every seal or open.
 */
#include "features/security/logic/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarnquill::crypto {

namespace {

// Deleters that let unique_ptr own OpenSSL objects, so every early throw from check still frees
// them.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// The non-const overload calls data(), which gives OpenSSL a writable buffer to fill.
unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw CryptoError(what);
}

Pkey privateKey(int type, const QByteArray &raw)
{
    // A wrong size throws here with its own message before OpenSSL sees the bytes.
    check(raw.size() == keySize, "private key must be 32 bytes");
    Pkey key(EVP_PKEY_new_raw_private_key(type, nullptr, bytes(raw), std::size_t(raw.size())));
    check(key != nullptr, "invalid private key");
    return key;
}

Pkey publicKey(int type, const QByteArray &raw)
{
    check(raw.size() == keySize, "public key must be 32 bytes");
    Pkey key(EVP_PKEY_new_raw_public_key(type, nullptr, bytes(raw), std::size_t(raw.size())));
    check(key != nullptr, "invalid public key");
    return key;
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    QByteArray out(keySize, Qt::Uninitialized);
    std::size_t length = std::size_t(out.size());
    // Both the call result and the returned length are checked, so a partly filled buffer is never
    // returned.
    check(EVP_PKEY_get_raw_public_key(key, bytes(out), &length) == 1 && length == keySize, "cannot read public key");
    return out;
}

QByteArray publicFromPrivate(int type, const QByteArray &privateKeyBytes)
{
    return rawPublicKey(privateKey(type, privateKeyBytes).get());
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    check(RAND_bytes(bytes(out), count) == 1, "secure random source unavailable");
    return out;
}

int randomInt(int low, int high)
{
    if (high < low)
        throw CryptoError("empty random range");
    const quint32 span = quint32(high - low) + 1;
    // Rejection sampling keeps every value equally likely.
    const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % span;
    // For 1..6 the span is 6 and the limit is 4294967292, a multiple of 6. Draws of 4294967292 or
    // more are redrawn, so each of the six results comes from exactly 715827882 values.
    for (;;) {
        quint32 value = 0;
        check(RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) == 1,
              "secure random source unavailable");
        if (value < limit)
            return low + int(value % span);
    }
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Two empty arrays are equal without calling CRYPTO_memcmp.
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

QByteArray sha256(const QByteArray &data)
{
    // SHA-256 always yields 32 bytes, so the buffer is sized up front for EVP_Digest to fill.
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_Digest(data.constData(), std::size_t(data.size()), bytes(out), &length, EVP_sha256(), nullptr) == 1,
          "SHA-256 failed");
    return out;
}

QByteArray x25519GeneratePrivateKey()
{
    // Any 32 random bytes serve as a private key here, so no key-generation call is needed.
    return randomBytes(keySize);
}

QByteArray x25519PublicKey(const QByteArray &privateKeyBytes)
{
    return publicFromPrivate(EVP_PKEY_X25519, privateKeyBytes);
}

QByteArray x25519(const QByteArray &privateKeyBytes, const QByteArray &peerPublicKey)
{
    Pkey own = privateKey(EVP_PKEY_X25519, privateKeyBytes);
    Pkey peer = publicKey(EVP_PKEY_X25519, peerPublicKey);
    PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    check(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1,
          "X25519 setup failed");
    QByteArray secret(keySize, Qt::Uninitialized);
    // length goes in as the buffer size and comes back as the number of bytes written, which must
    // be the full 32.
    std::size_t length = std::size_t(secret.size());
    // OpenSSL refuses an all-zero result (a low-order peer point).
    check(EVP_PKEY_derive(ctx.get(), bytes(secret), &length) == 1 && length == keySize, "X25519 failed");
    return secret;
}

QByteArray hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    check(kdf != nullptr, "HKDF unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    check(ctx != nullptr, "HKDF unavailable");

    char digest[] = "SHA256";
    // These are copies because OSSL_PARAM holds non-const pointers. The copies and digest must
    // outlive EVP_KDF_derive, which reads the params.
    QByteArray ikm = inputKey;
    QByteArray saltCopy = salt;
    QByteArray infoCopy = info;
    // Room for digest, key, salt, info and the end marker, so n is at most four before the end is
    // written.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), std::size_t(ikm.size()));
    // An empty salt or info is left out of the parameters rather than passed with zero length.
    if (!saltCopy.isEmpty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), std::size_t(saltCopy.size()));
    if (!infoCopy.isEmpty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), std::size_t(infoCopy.size()));
    params[n] = OSSL_PARAM_construct_end();

    QByteArray out(length, Qt::Uninitialized);
    check(EVP_KDF_derive(ctx.get(), bytes(out), std::size_t(length), params) == 1, "HKDF failed");
    return out;
}

QByteArray ed25519GeneratePrivateKey()
{
    // The Ed25519 private key is the seed itself, so 32 random bytes are enough.
    return randomBytes(keySize);
}

QByteArray ed25519PublicKey(const QByteArray &privateKeyBytes)
{
    return publicFromPrivate(EVP_PKEY_ED25519, privateKeyBytes);
}

QByteArray ed25519Sign(const QByteArray &privateKeyBytes, const QByteArray &message)
{
    Pkey key = privateKey(EVP_PKEY_ED25519, privateKeyBytes);
    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is named: Ed25519 hashes internally and signs the whole message in one
    // EVP_DigestSign call.
    check(ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1, "Ed25519 setup failed");
    QByteArray signature(64, Qt::Uninitialized);
    std::size_t length = std::size_t(signature.size());
    check(EVP_DigestSign(ctx.get(), bytes(signature), &length, bytes(message), std::size_t(message.size())) == 1 &&
              length == 64,
          "Ed25519 signing failed");
    return signature;
}

bool ed25519Verify(const QByteArray &publicKeyBytes, const QByteArray &message, const QByteArray &signature)
{
    // Unlike signing, bad sizes or a bad key return false instead of throwing, so malformed input
    // is simply a failed check.
    if (publicKeyBytes.size() != keySize || signature.size() != 64)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKeyBytes), keySize));
    if (!key)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), bytes(signature), std::size_t(signature.size()), bytes(message),
                            std::size_t(message.size())) == 1;
}

ChaChaPoly::ChaChaPoly() : _ctx(EVP_CIPHER_CTX_new())
{
    check(_ctx != nullptr, "cipher context unavailable");
}

ChaChaPoly::~ChaChaPoly()
{
    EVP_CIPHER_CTX_free(_ctx);
}

void ChaChaPoly::seal(const QByteArray &key, const char *nonce, const char *plaintext, qsizetype length, char *out,
                      char *tag, const QByteArray &aad)
{
    check(key.size() == keySize, "key must be 32 bytes");
    const auto *k = bytes(key);
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce);
    int written = 0;
    // Passing key and nonce reinitializes the reused context for this message. The nonce is read
    // as the cipher's default 12-byte IV, nonceSize.
    check(EVP_EncryptInit_ex(_ctx, EVP_chacha20_poly1305(), nullptr, k, iv) == 1, "cipher init failed");
    // The AAD is fed with a null output buffer, so it is authenticated but not encrypted.
    if (!aad.isEmpty())
        check(EVP_EncryptUpdate(_ctx, nullptr, &written, bytes(aad), int(aad.size())) == 1, "cipher failed");
    // EVP lengths are int: feed large buffers in slices.
    qsizetype done = 0;
    while (done < length) {
        // 3 GiB of input is fed as three slices of 1 << 30 bytes, each within int range.
        const int slice = int(std::min<qsizetype>(length - done, 1 << 30));
        check(EVP_EncryptUpdate(_ctx, reinterpret_cast<unsigned char *>(out + done), &written,
                                reinterpret_cast<const unsigned char *>(plaintext + done), slice) == 1,
              "cipher failed");
        done += slice;
    }
    // ChaCha20-Poly1305 writes no bytes at finalization, and the tag can only be read once it is
    // done.
    check(EVP_EncryptFinal_ex(_ctx, reinterpret_cast<unsigned char *>(out + done), &written) == 1, "cipher failed");
    check(EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_GET_TAG, tagSize, tag) == 1, "cipher failed");
}

bool ChaChaPoly::open(const QByteArray &key, const char *nonce, const char *ciphertext, qsizetype length,
                      const char *tag, char *out, const QByteArray &aad)
{
    check(key.size() == keySize, "key must be 32 bytes");
    const auto *k = bytes(key);
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce);
    int written = 0;
    check(EVP_DecryptInit_ex(_ctx, EVP_chacha20_poly1305(), nullptr, k, iv) == 1, "cipher init failed");
    if (!aad.isEmpty())
        check(EVP_DecryptUpdate(_ctx, nullptr, &written, bytes(aad), int(aad.size())) == 1, "cipher failed");
    qsizetype done = 0;
    while (done < length) {
        const int slice = int(std::min<qsizetype>(length - done, 1 << 30));
        check(EVP_DecryptUpdate(_ctx, reinterpret_cast<unsigned char *>(out + done), &written,
                                reinterpret_cast<const unsigned char *>(ciphertext + done), slice) == 1,
              "cipher failed");
        done += slice;
    }
    // The expected tag must be set before finalizing. EVP_DecryptFinal_ex then returns 1 only when
    // it matches; otherwise out already holds the unverified decryption.
    check(EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_SET_TAG, tagSize, const_cast<char *>(tag)) == 1, "cipher failed");
    return EVP_DecryptFinal_ex(_ctx, reinterpret_cast<unsigned char *>(out + done), &written) == 1;
}

} // namespace tarnquill::crypto
