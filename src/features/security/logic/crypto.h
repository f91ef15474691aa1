#pragma once

#include <QByteArray>

#include <stdexcept>

struct evp_cipher_ctx_st;

namespace tarnquill::crypto {

// Thin, checked wrappers over OpenSSL's EVP primitives. Every failure throws CryptoError.
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

constexpr int keySize = 32;
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

QByteArray randomBytes(int count);
// A uniformly drawn whole number in [low, high], from the secure random source.
int randomInt(int low, int high);
// Compares two secrets in time that depends only on their lengths, never on where they
// first differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
QByteArray sha256(const QByteArray &data);

// X25519 (RFC 7748). Private keys are 32 raw bytes; OpenSSL clamps them as the RFC says.
QByteArray x25519GeneratePrivateKey();
QByteArray x25519PublicKey(const QByteArray &privateKey);
// The shared secret; throws for a peer key that is not 32 bytes or a low-order point.
QByteArray x25519(const QByteArray &privateKey, const QByteArray &peerPublicKey);

// HKDF with HMAC-SHA-256 (RFC 5869).
QByteArray hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length);

// Ed25519 (RFC 8032): private keys are the 32-byte seed.
QByteArray ed25519GeneratePrivateKey();
QByteArray ed25519PublicKey(const QByteArray &privateKey);
QByteArray ed25519Sign(const QByteArray &privateKey, const QByteArray &message);
bool ed25519Verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

// AEAD_CHACHA20_POLY1305 (RFC 8439) with one reusable cipher context.
class ChaChaPoly
{
public:
    ChaChaPoly();
    ~ChaChaPoly();
    ChaChaPoly(const ChaChaPoly &) = delete;
    ChaChaPoly &operator=(const ChaChaPoly &) = delete;

    // Writes `length` bytes of ciphertext to `out` and the 16-byte tag to `tag`. `out` may
    // be `plaintext` itself (sealing in place).
    void seal(const QByteArray &key, const char *nonce, const char *plaintext, qsizetype length, char *out, char *tag,
              const QByteArray &aad = {});
    // False when the tag does not match; `out` then holds nothing usable.
    bool open(const QByteArray &key, const char *nonce, const char *ciphertext, qsizetype length, const char *tag,
              char *out, const QByteArray &aad = {});

private:
    ::evp_cipher_ctx_st *_ctx;
};

} // namespace tarnquill::crypto
