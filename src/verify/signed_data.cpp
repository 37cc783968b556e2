/*
 * Checks signed data along a chain: a root key signs a key certificate, and the certified key
 * signs a document or a release statement. verify_document and verify_release_signature both go
 * through verify_key_certificate first, each with its own scope, and use the key it returns. For
 * certificates and documents the signature is checked over the tag and the decoded payload bytes,
 * and those bytes are parsed as JSON only after that. The first check that fails decides the error
 * code. No state is kept between calls: time, root keys, withdrawn ids and the lowest accepted
 * sequence number come from the caller.
 */
#include "verify/signed_data.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/strict_json.hpp"
#include "text/unicode_text.hpp"
#include "verify/ed25519.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this source file.
const std::array<std::string_view, 2> ROOT_KEYS = {QM_ROOT_KEY_1, QM_ROOT_KEY_2};

std::vector<std::string> list_root_keys() { return list_root_keys(ROOT_KEYS); }

std::vector<std::string> list_root_keys(std::span<const std::string_view> table) {
    std::vector<std::string> keys;
    for (auto key : table) {
        if (!key.empty()) keys.emplace_back(key);
    }
    return keys;
}

namespace {

namespace code = verification_code;

VerificationError fail(std::string_view c) { return VerificationError{std::string(c)}; }

struct Message {
    std::string_view code;
    const char* text;
};

// describe_verification_error searches this table from the top. A new code needs a row here, or it
// gets the general sentence at the end of that function.
constexpr Message MESSAGES[] = {
    {code::BAD_FORMAT, "the data of the server has a wrong format"},
    {code::CERT_SIGNATURE, "the key of the data is not certified by Quillmarsh"},
    {code::CERT_NOT_YET_VALID,
     "the certification of the key is not valid yet (check the clock of the computer)"},
    {code::CERT_EXPIRED, "the certification of the key has run out"},
    {code::CERT_SCOPE, "the key is not allowed to sign this kind of data"},
    {code::KEY_REVOKED, "the key has been withdrawn"},
    {code::DOC_SIGNATURE, "the signature of the data from the server is wrong"},
    {code::DOC_FROM_FUTURE, "the data of the server is from the future (check the clock of the computer)"},
    {code::DOC_EXPIRED, "the data of the server has run out"},
    {code::SEQ_ROLLBACK, "the server delivered older data than before"},
    {code::RELEASE_SIGNATURE, "the package is not signed by Quillmarsh"},
};

// The payload and signature texts of an envelope, when it is an object that has both as strings.
struct EnvelopeTexts {
    // Both pointers refer to strings inside the envelope, so the envelope must outlive them and
    // stay unchanged.
    const std::string* payload;
    const std::string* signature;
};

std::optional<EnvelopeTexts> envelope_texts(const nlohmann::json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    auto payload = envelope.find("payload");
    auto signature = envelope.find("signature");
    if (payload == envelope.end() || !payload->is_string() || signature == envelope.end() ||
        !signature->is_string()) {
        return std::nullopt;
    }
    return EnvelopeTexts{&payload->get_ref<const std::string&>(), &signature->get_ref<const std::string&>()};
}

// Puts the tag bytes directly before the decoded payload. The signature therefore covers the raw
// payload bytes, not their Base64 text.
std::vector<std::uint8_t> tagged_message(std::string_view tag, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> message(tag.begin(), tag.end());
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

// Exactly one JSON value with optional white space around it.
std::optional<nlohmann::json> parse_payload(const std::vector<std::uint8_t>& bytes) {
    auto value = parse_json_strict(bytes);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Gives nullptr both for a missing member and for one that is not a string. The pointer refers
// into the object, which must outlive it.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// A number written without fraction or exponent that fits a signed 64-bit integer: the parser
// gives 5.0 and 1e3 as floats and values above 2^63 - 1 as unsigned.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // The unsigned case has to come first, because is_number_integer is also true for unsigned
    // values. Without this branch 9223372036854775808 would be converted to a negative number
    // instead of being refused.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Empty text passes, so the caller checks the length as well.
bool is_lower_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool contains(std::span<const std::string> list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string describe_verification_error(std::string_view c) {
    for (const auto& m : MESSAGES) {
        if (m.code == c) return m.text;
    }
    return "the data of the server cannot be checked";
}

std::string describe_verification_error(const VerificationError& error) {
    return describe_verification_error(error.code);
}

std::string format_verification_error(std::string_view c) {
    // "seq_rollback" gives "the server delivered older data than before (seq_rollback)".
    return describe_verification_error(c) + " (" + std::string(c) + ")";
}

std::string format_verification_error(const VerificationError& error) {
    return format_verification_error(error.code);
}

// The order of the checks decides which code is reported: envelope form, root signature, payload
// fields, validity time, scope, then withdrawal. A certificate that is both expired and of the
// wrong scope gives cert_expired.
Expected<CertifiedKey, VerificationError> verify_key_certificate(const nlohmann::json& certificate,
                                                                 const TrustContext& context,
                                                                 std::string_view required_scope) {
    auto texts = envelope_texts(certificate);
    if (!texts) return unexpected(fail(code::BAD_FORMAT));
    // decode_base64 refuses white space, so a line break at the end of the payload text would fail
    // without the trim.
    auto payload = decode_base64(trim_unicode_whitespace(*texts->payload));
    if (!payload) return unexpected(fail(code::BAD_FORMAT));

    auto message = tagged_message(KEYCERT_TAG, *payload);
    // One matching root key is enough, and the search stops there. With an empty list any_of is
    // false, so the result is cert_signature.
    bool certified = std::any_of(context.root_keys.begin(), context.root_keys.end(), [&](const std::string& root) {
        return verify_ed25519_hex(root, message, *texts->signature);
    });
    if (!certified) return unexpected(fail(code::CERT_SIGNATURE));

    auto cert = parse_payload(*payload);
    if (!cert || !cert->is_object()) return unexpected(fail(code::BAD_FORMAT));
    const std::string* public_key = string_member(*cert, "public_key");
    const std::string* key_id = string_member(*cert, "key_id");
    // Callers rely on CertifiedKey holding 64 lower-case digits, so a key written in upper case is
    // a format error here.
    if (!public_key || public_key->size() != 64 || !key_id || !is_lower_hex(*public_key)) {
        return unexpected(fail(code::BAD_FORMAT));
    }
    auto not_before = integer_member(*cert, "not_before");
    auto not_after = integer_member(*cert, "not_after");
    if (!not_before || !not_after) return unexpected(fail(code::BAD_FORMAT));

    // Both ends belong to the validity: with not_before 100 and not_after 200, the times 100 and
    // 200 pass, while 99 and 201 fail.
    if (context.now < *not_before) return unexpected(fail(code::CERT_NOT_YET_VALID));
    if (*not_after < context.now) return unexpected(fail(code::CERT_EXPIRED));
    const std::string* scope = string_member(*cert, "scope");
    // A missing scope, or one that is not a string, counts as a wrong scope and not as a wrong
    // format. The match is exact, without prefixes or wildcards.
    if (!scope || *scope != required_scope) return unexpected(fail(code::CERT_SCOPE));
    if (contains(context.revoked, *key_id)) return unexpected(fail(code::KEY_REVOKED));
    // The strings are copied into the result, since both pointers refer into cert, which ends with
    // this function.
    return CertifiedKey{*key_id, *public_key};
}

Expected<nlohmann::json, VerificationError> verify_document(const nlohmann::json& envelope,
                                                            const TrustContext& context,
                                                            std::int64_t min_seq) {
    auto texts = envelope_texts(envelope);
    if (!texts) return unexpected(fail(code::BAD_FORMAT));

    // Gives the reference below something to bind to when "key_cert" is absent. A null value is
    // not an object, so verify_key_certificate answers bad_format.
    static const nlohmann::json missing_certificate = nullptr;
    auto cert_member = envelope.find("key_cert");
    const nlohmann::json& cert = cert_member != envelope.end() ? *cert_member : missing_certificate;
    // The certificate comes before the document's payload because it supplies the key for the
    // document's signature. Its errors are passed on unchanged.
    auto key = verify_key_certificate(cert, context, "control");
    if (!key) return unexpected(std::move(key.error()));

    auto payload = decode_base64(trim_unicode_whitespace(*texts->payload));
    if (!payload) return unexpected(fail(code::BAD_FORMAT));
    if (!verify_ed25519_hex(key->public_key, tagged_message(DOC_TAG, *payload), *texts->signature)) {
        return unexpected(fail(code::DOC_SIGNATURE));
    }

    auto doc = parse_payload(*payload);
    if (!doc || !doc->is_object()) return unexpected(fail(code::BAD_FORMAT));
    auto issued = integer_member(*doc, "issued");
    auto expires = integer_member(*doc, "expires");
    auto seq = integer_member(*doc, "seq");
    if (!issued || !expires || !seq) return unexpected(fail(code::BAD_FORMAT));

    // now + MAX_CLOCK_AHEAD_SECS without overflow: nothing lies beyond the largest time.
    bool from_future = context.now <= std::numeric_limits<std::int64_t>::max() - MAX_CLOCK_AHEAD_SECS &&
                       *issued > context.now + MAX_CLOCK_AHEAD_SECS;
    // The limit itself still passes: with now at 1000, an issued time of 87400 is accepted and
    // 87401 is refused.
    if (from_future) return unexpected(fail(code::DOC_FROM_FUTURE));
    // A document is still good in the second in which it expires; the clock allowance for issued
    // does not apply here.
    if (*expires < context.now) return unexpected(fail(code::DOC_EXPIRED));
    // An equal number passes, so the same document can be delivered again.
    if (*seq < min_seq) return unexpected(fail(code::SEQ_ROLLBACK));

    // The document can withdraw the very key that signed it, even when context.revoked does not
    // list that key. A missing or non-array member withdraws nothing, and entries that are not
    // strings are skipped.
    auto revoked = doc->find("revoked_keys");
    if (revoked != doc->end() && revoked->is_array()) {
        for (const auto& id : *revoked) {
            if (id.is_string() && id.get_ref<const std::string&>() == key->key_id) {
                return unexpected(fail(code::KEY_REVOKED));
            }
        }
    }
    return std::move(*doc);
}

std::string release_statement(std::string_view id, std::string_view version, std::string_view channel,
                              std::string_view sha256, std::uint64_t size) {
    // The tag has no line break of its own, so the text reads like
    // "quillmarsh-release-v1|app|1.2|stable|<sha256>|2048". Any change to order, separator or
    // number format makes existing signatures fail.
    std::string statement(RELEASE_TAG);
    for (auto field : {id, version, channel, sha256}) {
        statement += '|';
        statement += field;
    }
    statement += '|';
    statement += std::to_string(size);
    return statement;
}

Expected<void, VerificationError> verify_release_signature(
    std::string_view id, std::string_view version, std::string_view channel, std::string_view sha256,
    std::uint64_t size, std::string_view signature, const nlohmann::json& key_certificate,
    const TrustContext& context) {
    // The scope contains the id, so a key certified for "release:a" gets cert_scope when it is
    // used for release "b".
    auto key = verify_key_certificate(key_certificate, context, "release:" + std::string(id));
    if (!key) return unexpected(std::move(key.error()));
    std::string statement = release_statement(id, version, channel, sha256, size);
    // The span borrows the characters of statement, which must stay alive and unchanged until the
    // signature check returns.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size());
    if (!verify_ed25519_hex(key->public_key, bytes, signature)) return unexpected(fail(code::RELEASE_SIGNATURE));
    return {};
}

}  // namespace quillmarsh
