#pragma once
// Ed25519 signing of the data that the launcher verifies: key certificates, signed documents and
// release signatures, in the envelope format the launcher reads.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmarsh::signing {

// An Ed25519 signing key. The seed is cleared when the key goes.
class SigningKey {
public:
    // A new key from the system's secure random source.
    static SigningKey generate();
    static SigningKey from_seed(std::span<const std::uint8_t, 32> seed);
    // From 64 hex digits (white space around them allowed); none for anything else.
    static std::optional<SigningKey> from_seed_hex(std::string_view hex);

    SigningKey(const SigningKey& other) = default;
    SigningKey& operator=(const SigningKey& other) = default;
    ~SigningKey();

    const std::array<std::uint8_t, 32>& seed() const { return seed_; }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
    std::string seed_hex() const;
    std::string public_key_hex() const;

    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const;
    std::array<std::uint8_t, 64> sign(std::string_view message) const;
    // The signature as 128 lower-case hex digits.
    std::string sign_hex(std::span<const std::uint8_t> message) const;
    std::string sign_hex(std::string_view message) const;

private:
    SigningKey() = default;
    std::array<std::uint8_t, 32> seed_{};
    std::array<std::uint8_t, 32> public_key_{};
};

// Standard Base64 with "=" padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// {"payload": Base64 of the bytes, "signature": hex of the signature over tag + bytes}.
nlohmann::json make_envelope(const SigningKey& key, std::string_view tag, std::string_view payload_bytes);

// A key certificate envelope, signed by a root key.
nlohmann::json make_key_certificate(const SigningKey& root, std::string_view public_key_hex,
                                    std::string_view key_id, std::int64_t not_before,
                                    std::int64_t not_after, std::string_view scope);

// A signed document: the payload signed by a certified key, with its certificate envelope.
nlohmann::json sign_document(const SigningKey& key, const nlohmann::json& key_cert,
                             const nlohmann::json& payload);
// The same with the payload's exact text.
nlohmann::json sign_document_text(const SigningKey& key, const nlohmann::json& key_cert,
                                  std::string_view payload_text);

// The hex signature of a release statement.
std::string sign_release(const SigningKey& key, std::string_view id, std::string_view version,
                         std::string_view channel, std::string_view sha256, std::uint64_t size);

}  // namespace quillmarsh::signing
