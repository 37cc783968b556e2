/*
 * Turns 32-byte seeds into Ed25519 keys and uses them to sign raw bytes, JSON documents and
 * release statements. Every signature ends in the byte-span overload of sign, which calls OpenSSL;
 * the hex and text overloads only convert around it. Certificates and documents both pass through
 * make_envelope, which signs a tag plus the payload. A certificate made with the root key is then
 * handed to the document functions as key_cert, so it has to exist first.
 */
#include "signing/signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "text/unicode_text.hpp"
#include "platform/system.hpp"
#include "verify/ed25519.hpp"
#include "verify/encoding.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh::signing {

SigningKey SigningKey::generate() {
    std::array<std::uint8_t, 32> seed;
    platform::secure_random(seed);
    SigningKey key = from_seed(seed);
    // from_seed has already copied the seed into the key, so this stack copy can go.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that is not
    // read again.
    OPENSSL_cleanse(seed.data(), seed.size());
    return key;
}

// The public half is derived before the key object is made, so a failure throws and no key comes
// out with a seed but no matching public key.
SigningKey SigningKey::from_seed(std::span<const std::uint8_t, 32> seed) {
    auto public_key = ed25519_public_key_from_seed(seed);
    if (!public_key) throw std::runtime_error("Ed25519 key derivation failed");
    SigningKey key;
    std::copy(seed.begin(), seed.end(), key.seed_.begin());
    key.public_key_ = *public_key;
    return key;
}

std::optional<SigningKey> SigningKey::from_seed_hex(std::string_view hex) {
    auto seed = decode_hex(trim_unicode_whitespace(hex));
    // The length check must come before the span below: a span of fixed extent 32 over a shorter
    // buffer would read past its end.
    if (!seed || seed->size() != 32) return std::nullopt;
    SigningKey key = from_seed(std::span<const std::uint8_t, 32>(seed->data(), 32));
    OPENSSL_cleanse(seed->data(), seed->size());
    return key;
}

// Copies are memberwise, so each copy of a key holds its own seed and wipes it here.
SigningKey::~SigningKey() { OPENSSL_cleanse(seed_.data(), seed_.size()); }

std::string SigningKey::seed_hex() const {
    std::string hex;
    append_hex(seed_, hex);
    return hex;
}

std::string SigningKey::public_key_hex() const {
    std::string hex;
    append_hex(public_key_, hex);
    return hex;
}

std::array<std::uint8_t, 64> SigningKey::sign(std::span<const std::uint8_t> message) const {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest argument is null and the one-shot EVP_DigestSign
    // takes the whole message. The chain stops at the first failure, so a null key or context is
    // not used. length goes in as the buffer's capacity and comes back as the bytes written.
    bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size()) == 1 &&
              length == signature.size();
    // Both are freed before the throw so that a failure leaks nothing; the two free functions
    // accept null.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("Ed25519 signing failed");
    return signature;
}

std::array<std::uint8_t, 64> SigningKey::sign(std::string_view message) const {
    return sign(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()),
                                              message.size()));
}

std::string SigningKey::sign_hex(std::span<const std::uint8_t> message) const {
    std::string hex;
    append_hex(sign(message), hex);
    return hex;
}

std::string SigningKey::sign_hex(std::string_view message) const {
    std::string hex;
    append_hex(sign(message), hex);
    return hex;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Packs up to three bytes into 24 bits, first byte highest, with missing bytes left as
        // zero. "Ma" (0x4D 0x61) gives 0x4D6100, whose six-bit parts are 19, 22, 4 and 0; the last
        // becomes "=", so the result is "TWE=".
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += n > 1 ? alphabet[group >> 6 & 63] : '=';
        out += n > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    return encode_base64(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The signature covers the tag followed by the raw payload, not its Base64 form, and the tag
// itself is not stored. A verifier must therefore decode the payload and put the same tag in
// front. With tag "T" and payload "ab", "Tab" is signed and "YWI=" is stored.
nlohmann::json make_envelope(const SigningKey& key, std::string_view tag, std::string_view payload_bytes) {
    std::string message(tag);
    message += payload_bytes;
    return nlohmann::json{{"payload", encode_base64(payload_bytes)}, {"signature", key.sign_hex(message)}};
}

nlohmann::json make_key_certificate(const SigningKey& root, std::string_view public_key_hex,
                                    std::string_view key_id, std::int64_t not_before,
                                    std::int64_t not_after, std::string_view scope) {
    nlohmann::json cert = {{"public_key", public_key_hex},
                           {"key_id", key_id},
                           {"not_before", not_before},
                           {"not_after", not_after},
                           {"scope", scope}};
    // The certificate is serialised once, so the signed bytes and the encoded ones are the same.
    // dump throws if a string is not valid UTF-8.
    return make_envelope(root, KEYCERT_TAG, cert.dump());
}

nlohmann::json sign_document(const SigningKey& key, const nlohmann::json& key_cert,
                             const nlohmann::json& payload) {
    // dump writes compact text with nlohmann::json's sorted keys, which may differ from the text
    // the payload was parsed from.
    return sign_document_text(key, key_cert, payload.dump());
}

nlohmann::json sign_document_text(const SigningKey& key, const nlohmann::json& key_cert,
                                  std::string_view payload_text) {
    nlohmann::json envelope = make_envelope(key, DOC_TAG, payload_text);
    // Added after signing, so the document's signature does not cover the certificate, which is
    // attached as given.
    envelope["key_cert"] = key_cert;
    return envelope;
}

std::string sign_release(const SigningKey& key, std::string_view id, std::string_view version,
                         std::string_view channel, std::string_view sha256, std::uint64_t size) {
    // Signs the statement text directly, with no envelope around it; changing any of the five
    // values requires a new signature.
    return key.sign_hex(release_statement(id, version, channel, sha256, size));
}

}  // namespace quillmarsh::signing
