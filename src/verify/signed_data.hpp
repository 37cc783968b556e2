#pragma once
// Checks of signed data from the service: key certificates signed by the built-in root keys,
// documents and release signatures signed by certified keys.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"

namespace quillmarsh {

// The built-in Ed25519 root public keys (64 lower-case hex digits each; empty entries are
// skipped), in the order in which certificates are tried. Set by the build.
extern const std::array<std::string_view, 2> ROOT_KEYS;

// The non-empty entries of ROOT_KEYS in table order, untrimmed.
std::vector<std::string> list_root_keys();
// The same rule for any table.
std::vector<std::string> list_root_keys(std::span<const std::string_view> table);

// Domain tags: a signature over one kind of data is useless for another.
inline constexpr std::string_view KEYCERT_TAG = "quillmarsh-keycert-v1\n";
inline constexpr std::string_view DOC_TAG = "quillmarsh-doc-v1\n";
inline constexpr std::string_view RELEASE_TAG = "quillmarsh-release-v1";

// How far a document's `issued` may lie ahead of the checking time.
inline constexpr std::int64_t MAX_CLOCK_AHEAD_SECS = 86400;

// What a check is given besides the data. The lists are borrowed from the caller.
struct TrustContext {
    std::span<const std::string> root_keys;
    std::span<const std::string> revoked;
    std::int64_t now = 0;
};

// A key that a root key has certified.
struct CertifiedKey {
    std::string key_id;
    std::string public_key;  // 64 lower-case hex digits
};

// A failed check: one snake_case code of a closed set.
struct VerificationError {
    std::string code;
    bool operator==(const VerificationError&) const = default;
};

namespace verification_code {
inline constexpr std::string_view BAD_FORMAT = "bad_format";
inline constexpr std::string_view CERT_SIGNATURE = "cert_signature";
inline constexpr std::string_view CERT_NOT_YET_VALID = "cert_not_yet_valid";
inline constexpr std::string_view CERT_EXPIRED = "cert_expired";
inline constexpr std::string_view CERT_SCOPE = "cert_scope";
inline constexpr std::string_view KEY_REVOKED = "key_revoked";
inline constexpr std::string_view DOC_SIGNATURE = "doc_signature";
inline constexpr std::string_view DOC_FROM_FUTURE = "doc_from_future";
inline constexpr std::string_view DOC_EXPIRED = "doc_expired";
inline constexpr std::string_view SEQ_ROLLBACK = "seq_rollback";
inline constexpr std::string_view RELEASE_SIGNATURE = "release_signature";
}  // namespace verification_code

// The English message of a code; any code outside the set has a message of its own.
std::string describe_verification_error(std::string_view code);
std::string describe_verification_error(const VerificationError& error);
// "<message> (<code>)".
std::string format_verification_error(std::string_view code);
std::string format_verification_error(const VerificationError& error);

// Checks a key certificate envelope against the context's root keys, its validity at the
// context's time, its scope and the withdrawn key ids.
Expected<CertifiedKey, VerificationError> verify_key_certificate(const nlohmann::json& certificate,
                                                                 const TrustContext& context,
                                                                 std::string_view required_scope);

// Checks a signed document (its certificate with scope "control", its signature, its time and
// sequence number); the whole payload when it holds.
Expected<nlohmann::json, VerificationError> verify_document(const nlohmann::json& envelope,
                                                            const TrustContext& context,
                                                            std::int64_t min_seq);

// The text a release signature signs: tag, id, version, channel, digest and decimal size, joined
// by "|".
std::string release_statement(std::string_view id, std::string_view version, std::string_view channel,
                              std::string_view sha256, std::uint64_t size);

// Checks a release's signature and its certificate for the scope "release:<id>".
Expected<void, VerificationError> verify_release_signature(
    std::string_view id, std::string_view version, std::string_view channel, std::string_view sha256,
    std::uint64_t size, std::string_view signature, const nlohmann::json& key_certificate,
    const TrustContext& context);

}  // namespace quillmarsh
