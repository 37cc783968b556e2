/*
 * Checks the chain of trust from root keys over a key certificate to signed documents and release
 * signatures, and the exact error code for each way it can break. A fixture holds fixed keys, the
 * trusted roots, the revoked key ids and a clock; its helpers build signed data, which the tests
 * then alter or sign with the wrong key or tag. Many rows carry more than one fault, so they also
 * fix the order of the checks. The last tests cover the error messages and the list of root keys
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <limits>

#include "signing/signing.hpp"
#include "support/test_support.hpp"
#include "verify/signed_data.hpp"

namespace quillmarsh {
namespace {

using test::cat;

using nlohmann::json;
using signing::SigningKey;

// The tests that edit JSON text search for digits derived from this value: 1699999000 and
// 1700001000 are the certificate bounds, 1699999940 and 1700003600 the document times. They must
// change together, or replace() does not find its text.
constexpr std::int64_t NOW = 1'700'000'000;

// The seed is the byte n repeated 32 times, so each number gives the same key in every run and
// different numbers give different seeds.
SigningKey key_from(std::uint8_t n) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(n);
    return SigningKey::from_seed(seed);
}

std::string code_of(const VerificationError& e) { return e.code; }

// Changes only the letters a to f, so the digits and any other character stay as they are; a
// digest of d's becomes one of D's.
std::string upper_hex(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The text with the first `from` replaced by `to`; the test fails when `from` is missing.
std::string replace(std::string text, std::string_view from, std::string_view to) {
    // A missing `from` is reported, but the text is returned unchanged and the test runs on, so a
    // failure here explains the wrong code that is likely to follow.
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A certificate payload whose Base64 ends in "=", with the padding taken off.
std::string without_padding(std::string base64) {
    while (!base64.empty() && base64.back() == '=') base64.pop_back();
    return base64;
}

// GoogleTest makes a new fixture object for each test, so a test may change the clock, the roots
// or the revoked ids without affecting another. The change must come before the call that should
// see it, since the context is built anew for every check.
class SignedData : public ::testing::Test {
protected:
    // The certificates are signed by this key unless a test names another signer, and it is the
    // only trusted root at the start.
    SigningKey root = key_from(1);
    SigningKey other_root = key_from(2);
    // The key that the certificates name and that signs the documents and releases. The key below
    // it has no certificate and serves for signatures by a stranger.
    SigningKey doc_key = key_from(3);
    SigningKey other_key = key_from(4);
    // Reads root, so it has to be declared after it: members are initialized in the order of their
    // declaration.
    std::vector<std::string> roots{root.public_key_hex()};
    // Holds key ids such as "doc-2026", not public keys.
    std::vector<std::string> revoked;
    std::int64_t now = NOW;

    TrustContext context() const { return TrustContext{roots, revoked, now}; }

    // The bounds hang on the constant NOW, not on the member now, so moving the clock by more than
    // 1000 seconds puts it outside the certificate.
    json cert_payload(std::string scope = "control") const {
        return {{"public_key", doc_key.public_key_hex()},
                {"key_id", "doc-2026"},
                {"not_before", NOW - 1000},
                {"not_after", NOW + 1000},
                {"scope", scope}};
    }
    // Signs the text exactly as given, so a test can sign text that is not valid JSON, or numbers
    // in a form that dump() would not write. Without a signer the trusted root signs.
    json cert_from_text(const std::string& text, const SigningKey* signer = nullptr) const {
        return signing::make_envelope(signer ? *signer : root, KEYCERT_TAG, text);
    }
    json cert(std::string scope = "control") const { return cert_from_text(cert_payload(scope).dump()); }
    // The Base64 of a certificate payload that needs padding (JSON allows the trailing spaces).
    std::string padded_payload() const {
        // Base64 needs padding unless the length is a multiple of 3. A text of 300 bytes gets one
        // space, and its 301 bytes then end in "=="; a text of 301 bytes stays as it is.
        std::string text = cert_payload().dump();
        while (text.size() % 3 == 0) text += ' ';
        return cert_from_text(text)["payload"].get<std::string>();
    }

    static json doc_payload() {
        return {{"issued", NOW - 60}, {"expires", NOW + 3600}, {"seq", 7}, {"kill_switch", false}};
    }
    // doc_key signs whatever certificate is attached, so a test can pair a rightly signed document
    // with a wrong certificate, or with null.
    json document(const json& payload, const json& key_cert) const {
        return signing::sign_document(doc_key, key_cert, payload);
    }
    json document(const json& payload) const { return document(payload, cert()); }
    // Signs raw text under a good certificate, so that a fault in the text is the only one and is
    // met after the signature has passed.
    json document_from_text(const std::string& text) const {
        return signing::sign_document_text(doc_key, cert(), text);
    }

    // Reduces the result to one word that a table can compare: "ok" or the error code. The scope
    // is what the caller demands, not what the certificate contains.
    std::string cert_code(const json& certificate, std::string_view scope = "control") const {
        auto r = verify_key_certificate(certificate, context(), scope);
        return r ? "ok" : code_of(r.error());
    }
    // The default minimum of 0 lets the sequence number 7 of doc_payload() pass, so only tests
    // about rollback need to give one.
    std::string doc_code(const json& envelope, std::int64_t min_seq = 0) const {
        auto r = verify_document(envelope, context(), min_seq);
        return r ? "ok" : code_of(r.error());
    }
};

TEST_F(SignedData, ValidCertificateGivesTheKey) {
    auto key = verify_key_certificate(cert(), context(), "control");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key_id, "doc-2026");
    EXPECT_EQ(key->public_key, doc_key.public_key_hex());
}

TEST_F(SignedData, RootKeysAreTriedInOrderAndTrimmed) {
    // An entry that is no key at all and a root that did not sign are passed over, and the third
    // entry still matches despite the white space around it. With no matching root, or no roots,
    // the answer is the same cert_signature.
    roots = {"not a key", cat({"  ", other_root.public_key_hex(), "\n"}), cat({"\t", root.public_key_hex(), " "})};
    EXPECT_EQ(cert_code(cert()), "ok");
    roots = {other_root.public_key_hex()};
    EXPECT_EQ(cert_code(cert()), "cert_signature");
    roots = {};
    EXPECT_EQ(cert_code(cert()), "cert_signature");
}

TEST_F(SignedData, CertificateFormatErrors) {
    json good = cert();
    // Replaces a member of the finished envelope and leaves the rest alone. The old signature no
    // longer fits a changed payload, yet bad_format is expected: an envelope that cannot be
    // decoded is refused before its signature is checked.
    auto with = [&](const char* member, json value) {
        json c = good;
        c[member] = std::move(value);
        return c;
    };
    // Changes the payload before it is signed, so the signature is right and only the content can
    // cause the refusal.
    auto payload_with = [&](const char* member, json value) {
        json p = cert_payload();
        if (value.is_discarded()) p.erase(member);
        else p[member] = std::move(value);
        return cert_from_text(p.dump());
    };
    // Marks a member to erase. A null would not do, since it is a JSON value that could itself be
    // stored in the payload.
    const json removed = json::value_t::discarded;
    // The integer rows go by how a number is written, not by its value: 1699999000.0 and 1e3 are
    // whole numbers, yet refused. 9223372036854775808 is one above the largest signed 64-bit value
    // and still fits an unsigned one, so a check for "is an integer" alone would let it through.
    struct Case {
        const char* name;
        json certificate;
    } cases[] = {
        {"null", nullptr},
        {"array", json::array({good["payload"], good["signature"]})},
        {"payload not a string", with("payload", 5)},
        {"signature not a string", with("signature", json::array())},
        {"payload with extra padding", with("payload", good["payload"].get<std::string>() + "=")},
        {"payload missing padding", with("payload", without_padding(padded_payload()))},
        {"payload with a line break", with("payload", "eyJh\nIjoxfQ==")},
        {"payload not JSON", cert_from_text("{\"public_key\":")},
        {"payload two values", cert_from_text(cert_payload().dump() + " {}")},
        {"payload with byte-order mark", cert_from_text(cat({"\xef\xbb\xbf", cert_payload().dump()}))},
        {"payload an array", cert_from_text("[]")},
        {"public_key upper case", payload_with("public_key", upper_hex(doc_key.public_key_hex()))},
        {"public_key 63 digits", payload_with("public_key", doc_key.public_key_hex().substr(1))},
        {"public_key not hex", payload_with("public_key", cat({"g", doc_key.public_key_hex().substr(1)}))},
        {"public_key missing", payload_with("public_key", removed)},
        {"key_id a number", payload_with("key_id", 12)},
        {"not_before 5.0", cert_from_text(replace(cert_payload().dump(), "\"not_before\":1699999000",
                                                  "\"not_before\":1699999000.0"))},
        {"not_before 1e3", cert_from_text(replace(cert_payload().dump(), "\"not_before\":1699999000",
                                                  "\"not_before\":1e3"))},
        {"not_after 2^63", cert_from_text(replace(cert_payload().dump(), "\"not_after\":1700001000",
                                                 "\"not_after\":9223372036854775808"))},
        {"not_before below -2^63", cert_from_text(replace(cert_payload().dump(), "\"not_before\":1699999000",
                                                          "\"not_before\":-9223372036854775809"))},
        {"not_before a string", payload_with("not_before", "1699999000")},
        {"not_after missing", payload_with("not_after", removed)},
    };
    for (const auto& c : cases) EXPECT_EQ(cert_code(c.certificate), "bad_format") << c.name;

    // The extremes of the integer range are integers.
    EXPECT_EQ(cert_code(cert_from_text(replace(replace(cert_payload().dump(), "\"not_after\":1700001000",
                                                       "\"not_after\":9223372036854775807"),
                                               "\"not_before\":1699999000", "\"not_before\":-9223372036854775808"))),
              "ok");
}

TEST_F(SignedData, CertificateSignatureComesBeforeItsContent) {
    // A bad signature wins over a payload that is not JSON.
    EXPECT_EQ(cert_code(cert_from_text("not json", &other_root)), "cert_signature");
    json tampered = cert();
    // The new payload has the same length and is valid in itself, but it still carries the
    // signature made for "doc-2026".
    tampered["payload"] = signing::encode_base64(replace(cert_payload().dump(), "doc-2026", "doc-2027"));
    EXPECT_EQ(cert_code(tampered), "cert_signature");
    json swapped = cert();
    // Both signatures come from the trusted root, but each belongs to one payload; a signature for
    // the release scope does not carry over to the control scope.
    swapped["signature"] = cert("release:morvia")["signature"];
    EXPECT_EQ(cert_code(swapped), "cert_signature");
    // White space around the payload and an upper-case signature are accepted.
    json loose = cert();
    // The signature still holds after this, so the outer white space must be gone before the
    // signed bytes are formed.
    loose["payload"] = cat({"\n ", loose["payload"].get<std::string>(), " \r\n"});
    loose["signature"] = cat({" ", upper_hex(loose["signature"].get<std::string>()), "\n"});
    EXPECT_EQ(cert_code(loose), "ok");
}

TEST_F(SignedData, CertificateTimeBoundsAreInclusive) {
    struct Case {
        std::int64_t now;
        const char* code;
    } cases[] = {
        {NOW - 1001, "cert_not_yet_valid"},
        {NOW - 1000, "ok"},
        {NOW + 1000, "ok"},
        {NOW + 1001, "cert_expired"},
    };
    for (const auto& c : cases) {
        // Only the clock moves; cert() keeps its bounds of NOW - 1000 and NOW + 1000, so the two
        // middle rows stand exactly on them.
        now = c.now;
        EXPECT_EQ(cert_code(cert()), c.code) << c.now;
    }
}

TEST_F(SignedData, CertificateScopeAndRevocation) {
    EXPECT_EQ(cert_code(cert("release:morvia"), "release:morvia"), "ok");
    EXPECT_EQ(cert_code(cert("release:morvia"), "control"), "cert_scope");
    EXPECT_EQ(cert_code(cert("control"), "release:morvia"), "cert_scope");
    // Scopes are compared whole and with their case: neither a shorter name with the same
    // beginning nor "Control" for "control" matches.
    EXPECT_EQ(cert_code(cert("release:morvia"), "release:morvi"), "cert_scope");
    EXPECT_EQ(cert_code(cert("Control")), "cert_scope");
    json no_scope = cert_payload();
    // A missing scope, or one that is not a string, counts as the wrong scope. That differs from
    // the other members of the payload, where the same fault gives bad_format.
    no_scope.erase("scope");
    EXPECT_EQ(cert_code(cert_from_text(no_scope.dump())), "cert_scope");
    no_scope["scope"] = json::array({"control"});
    EXPECT_EQ(cert_code(cert_from_text(no_scope.dump())), "cert_scope");

    revoked = {"doc-2025", "doc-2026"};
    EXPECT_EQ(cert_code(cert()), "key_revoked");
    // Ids are compared exactly, without the trimming that root keys get, so neither another case
    // nor a trailing space matches "doc-2026".
    revoked = {"DOC-2026", "doc-2026 "};
    EXPECT_EQ(cert_code(cert()), "ok");
}

TEST_F(SignedData, CertificateChecksInOrder) {
    // Time before scope before revocation.
    revoked = {"doc-2026"};
    // Now the certificate has all three faults: it ended at NOW + 1000, it has the release scope
    // and its id is revoked. Setting the clock back removes the first, and the scope is reported
    // next.
    now = NOW + 5000;
    EXPECT_EQ(cert_code(cert("release:morvia")), "cert_expired");
    now = NOW;
    EXPECT_EQ(cert_code(cert("release:morvia")), "cert_scope");
    // The format of the times before the times themselves.
    json p = cert_payload();
    p["not_after"] = 1.5;
    // Taken alone this would give cert_not_yet_valid; the fractional not_after has to be reported
    // first.
    p["not_before"] = NOW + 10;
    EXPECT_EQ(cert_code(cert_from_text(p.dump())), "bad_format");
}

TEST_F(SignedData, ValidDocumentGivesItsWholePayload) {
    json payload = doc_payload();
    // A member that the checks do not need has to come back too, since the caller receives the
    // payload as it was signed and not a selection from it.
    payload["launcher"] = {{"latest", "0.2.0"}};
    auto doc = verify_document(document(payload), context(), 0);
    ASSERT_TRUE(doc) << doc.error().code;
    EXPECT_EQ(*doc, payload);
}

TEST_F(SignedData, DocumentErrorCodes) {
    json good = document(doc_payload());
    auto without = [&](const char* member) {
        json d = good;
        d.erase(member);
        return d;
    };
    json bad_payload = good;
    // The signature is left as it was, so this row also shows that a payload that cannot be
    // decoded gives bad_format and not doc_signature.
    bad_payload["payload"] = "QQ";
    json resigned = good;
    // The payload and the certificate stay right; the signature alone comes from a key that the
    // certificate does not name.
    resigned["signature"] = signing::make_envelope(other_key, DOC_TAG, doc_payload().dump())["signature"];
    // The right root signs the right text, but under the document tag. The tag is part of what is
    // signed, so a signature made for one kind of data fails for the other.
    json doc_tag_as_cert = document(doc_payload(), signing::make_envelope(root, DOC_TAG, cert_payload().dump()));
    json cert_tag_as_doc = good;
    cert_tag_as_doc["signature"] = signing::make_envelope(doc_key, KEYCERT_TAG, doc_payload().dump())["signature"];

    // The release certificate is valid in itself and still fails here, because a document demands
    // the scope "control". The rows with text from document_from_text() are properly signed, so
    // their bad_format comes from the content.
    struct Case {
        const char* name;
        json envelope;
        const char* code;
    } cases[] = {
        {"not an object", json::array(), "bad_format"},
        {"payload missing", without("payload"), "bad_format"},
        {"signature missing", without("signature"), "bad_format"},
        {"key_cert missing", without("key_cert"), "bad_format"},
        {"key_cert null", document(doc_payload(), nullptr), "bad_format"},
        {"payload not Base64", bad_payload, "bad_format"},
        {"payload not JSON", document_from_text("{\"issued\":"), "bad_format"},
        {"payload an array", document_from_text("[1,2]"), "bad_format"},
        {"seq 7.0", document_from_text(replace(doc_payload().dump(), "\"seq\":7", "\"seq\":7.0")), "bad_format"},
        {"issued 1e9", document_from_text(replace(doc_payload().dump(), "\"issued\":1699999940", "\"issued\":1e9")),
         "bad_format"},
        {"expires 2^63", document_from_text(replace(doc_payload().dump(), "\"expires\":1700003600",
                                                    "\"expires\":9223372036854775808")),
         "bad_format"},
        {"seq missing", document(json{{"issued", NOW}, {"expires", NOW}}), "bad_format"},
        {"certificate not signed by a root", document(doc_payload(), cert_from_text(cert_payload().dump(), &other_root)),
         "cert_signature"},
        {"certificate signed with the document tag", doc_tag_as_cert, "cert_signature"},
        {"certificate for releases", document(doc_payload(), cert("release:morvia")), "cert_scope"},
        {"signed by another key", resigned, "doc_signature"},
        {"signed with the certificate tag", cert_tag_as_doc, "doc_signature"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_code(c.envelope), c.code) << c.name;
}

TEST_F(SignedData, DocumentTimeAndSequenceBounds) {
    // Leaves out the members that the time and sequence checks do not use, which also shows that a
    // payload with these three alone is enough.
    auto with = [&](std::int64_t issued, std::int64_t expires, std::int64_t seq) {
        return document(json{{"issued", issued}, {"expires", expires}, {"seq", seq}});
    };
    // A document may be issued up to 86400 seconds ahead of the clock, it is good through the very
    // second it expires, and its number may equal the minimum. The row "future before expired" has
    // all three faults, with seq 0 below 7, and gives the first code; the row after it has the
    // last two and gives doc_expired.
    struct Case {
        const char* name;
        json envelope;
        std::int64_t min_seq;
        const char* code;
    } cases[] = {
        {"issued a day ahead", with(NOW + 86400, NOW + 90000, 7), 7, "ok"},
        {"issued a day and a second ahead", with(NOW + 86401, NOW + 90000, 7), 7, "doc_from_future"},
        {"expires now", with(NOW - 10, NOW, 7), 7, "ok"},
        {"expired a second ago", with(NOW - 10, NOW - 1, 7), 7, "doc_expired"},
        {"seq equal", with(NOW, NOW, 7), 7, "ok"},
        {"seq one below", with(NOW, NOW, 6), 7, "seq_rollback"},
        {"seq above", with(NOW, NOW, 8), 7, "ok"},
        {"negative seq", with(NOW, NOW, -5), -5, "ok"},
        {"future before expired", with(NOW + 90000, NOW - 1, 0), 7, "doc_from_future"},
        {"expired before rollback", with(NOW, NOW - 1, 0), 7, "doc_expired"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_code(c.envelope, c.min_seq), c.code) << c.name;

    // A clock at the end of time does not overflow.
    now = std::numeric_limits<std::int64_t>::max();
    roots = {root.public_key_hex()};
    json lasting = cert_payload();
    // The usual certificate ends at NOW + 1000 and would be refused before the document's times
    // are looked at. With the clock at the largest value, adding the day of tolerance to it would
    // overflow.
    lasting["not_after"] = now;
    json envelope = document(json{{"issued", now}, {"expires", now}, {"seq", 0}}, cert_from_text(lasting.dump()));
    EXPECT_EQ(doc_code(envelope), "ok");
}

TEST_F(SignedData, DocumentRevocation) {
    json payload = doc_payload();
    // A document can withdraw the very key that signed it. The number and the null are passed
    // over, and the search goes on to the matching entry after them.
    payload["revoked_keys"] = json::array({1, nullptr, "other", "doc-2026"});
    EXPECT_EQ(doc_code(document(payload)), "key_revoked");
    // Only a string equal to the whole id counts: a longer one does not, and neither does the id
    // inside a nested array.
    payload["revoked_keys"] = json::array({"other", "doc-2026x", json::array({"doc-2026"})});
    EXPECT_EQ(doc_code(document(payload)), "ok");
    payload["revoked_keys"] = "doc-2026";  // not an array: none
    EXPECT_EQ(doc_code(document(payload)), "ok");
    // Listed in the context, the key is refused by the certificate check, before the document's
    // own signature is looked at.
    revoked = {"doc-2026"};
    json resigned = document(doc_payload());
    // Has the 128 digits of a signature but is not a valid one, so key_revoked can only come from
    // a check made before it.
    resigned["signature"] = std::string(128, '0');
    EXPECT_EQ(doc_code(resigned), "key_revoked");
}

TEST_F(SignedData, CertificateCodeWinsOverDocumentFaults) {
    now = NOW + 5000;  // certificate expired, document fine for its own times
    // The document is valid at the new clock, while its certificate ended 4000 seconds earlier.
    // Each variant below adds a fault of the document and must still give the certificate's code.
    json expired_cert_doc = document(json{{"issued", now}, {"expires", now}, {"seq", 1}});
    EXPECT_EQ(doc_code(expired_cert_doc), "cert_expired");
    json bad_sig = expired_cert_doc;
    bad_sig["signature"] = std::string(128, '0');
    EXPECT_EQ(doc_code(bad_sig), "cert_expired");
    json bad_base64 = expired_cert_doc;
    // Is a string, so the envelope has the right shape; that it does not decode is only noticed
    // after the certificate has been checked.
    bad_base64["payload"] = "not base64";
    EXPECT_EQ(doc_code(bad_base64), "cert_expired");
    EXPECT_EQ(doc_code(document_from_text("{\"seq\":7.0}")), "cert_expired");
    EXPECT_EQ(doc_code(document(json{{"issued", now}, {"expires", now - 1}, {"seq", 1}})), "cert_expired");

    // Except a missing payload or signature of the document itself.
    json no_payload = expired_cert_doc;
    no_payload.erase("payload");
    EXPECT_EQ(doc_code(no_payload), "bad_format");
    json number_signature = expired_cert_doc;
    // A signature of the wrong type is treated like a missing one: the shape of the envelope is
    // checked before the certificate.
    number_signature["signature"] = 1;
    EXPECT_EQ(doc_code(number_signature), "bad_format");
}

TEST_F(SignedData, ReleaseSignatures) {
    // Made of letters, so that upper_hex() gives a different text; a digest of decimal digits
    // would make that check below pointless.
    const std::string digest(64, 'd');
    // The fields are joined with "|" in a fixed order and taken as they are: the "D" keeps its
    // case and an empty field keeps its separator. A change to this text would make every existing
    // release signature invalid.
    EXPECT_EQ(release_statement("morvia", "1.4.0", "stable", "D", 1048576),
              "quillmarsh-release-v1|morvia|1.4.0|stable|D|1048576");
    EXPECT_EQ(release_statement("", "", "", "", 0), "quillmarsh-release-v1|||||0");

    json release_cert = cert("release:morvia");
    std::string signature = signing::sign_release(doc_key, "morvia", "1.4.0", "stable", digest, 1048576);
    auto check = [&](std::string_view id, std::string_view version, std::string_view channel,
                     std::string_view sha256, std::uint64_t size, const std::string& sig, const json& key_cert) {
        auto r = verify_release_signature(id, version, channel, sha256, size, sig, key_cert, context());
        return r ? std::string("ok") : r.error().code;
    };
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, signature, release_cert), "ok");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, cat({" ", upper_hex(signature), "\n"}), release_cert),
              "ok");
    // From here each call changes one field and keeps the signature, which shows that the size,
    // version, channel and digest are all signed.
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048577, signature, release_cert), "release_signature");
    EXPECT_EQ(check("morvia", "1.4.1", "stable", digest, 1048576, signature, release_cert), "release_signature");
    EXPECT_EQ(check("morvia", "1.4.0", "beta", digest, 1048576, signature, release_cert), "release_signature");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", std::string(64, 'e'), 1048576, signature, release_cert),
              "release_signature");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", upper_hex(digest), 1048576, signature, release_cert),
              "release_signature");
    // A signature that is not hex gives the same code as a wrong one, not bad_format; that code is
    // left to the certificate.
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, "zz", release_cert), "release_signature");
    // The certificate is checked first, for the program's own scope.
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, signature, cert("control")), "cert_scope");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, signature, cert("release:launcher")),
              "cert_scope");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, signature, nullptr), "bad_format");
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, "zz", cert_from_text("{}", &other_root)),
              "cert_signature");
    // A document signature does not pass for a release.
    std::string doc_signature = doc_key.sign_hex(std::string(DOC_TAG) +
                                                 release_statement("morvia", "1.4.0", "stable", digest, 1048576));
    // The key and the statement are right and only the tag in front differs, which is enough to
    // make the signature fail.
    EXPECT_EQ(check("morvia", "1.4.0", "stable", digest, 1048576, doc_signature, release_cert), "release_signature");
}

// Codes are matched exactly: an empty code, another case or a trailing space gets the general
// message. The formatted text still shows the code as it was given, so an empty one ends in " ()".
TEST(VerificationErrors, MessagesAndFormat) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"bad_format", "the data of the server has a wrong format"},
        {"cert_signature", "the key of the data is not certified by Quillmarsh"},
        {"cert_not_yet_valid", "the certification of the key is not valid yet (check the clock of the computer)"},
        {"cert_expired", "the certification of the key has run out"},
        {"cert_scope", "the key is not allowed to sign this kind of data"},
        {"key_revoked", "the key has been withdrawn"},
        {"doc_signature", "the signature of the data from the server is wrong"},
        {"doc_from_future", "the data of the server is from the future (check the clock of the computer)"},
        {"doc_expired", "the data of the server has run out"},
        {"seq_rollback", "the server delivered older data than before"},
        {"release_signature", "the package is not signed by Quillmarsh"},
        {"", "the data of the server cannot be checked"},
        {"Bad_Format", "the data of the server cannot be checked"},
        {"bad_format ", "the data of the server cannot be checked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_verification_error(c.code), c.message);
        EXPECT_EQ(format_verification_error(VerificationError{c.code}), std::string(c.message) + " (" + c.code + ")");
    }
    EXPECT_EQ(format_verification_error("seq_rollback"), "the server delivered older data than before (seq_rollback)");
}

// Entries that are not empty keep their order and their white space; the trimming is left to the
// moment a root key is tried.
TEST(RootKeys, EmptyEntriesAreSkipped) {
    const std::string_view table[] = {"", " abc ", "", "def"};
    EXPECT_EQ(list_root_keys(table), (std::vector<std::string>{" abc ", "def"}));
}

}  // namespace
}  // namespace quillmarsh
