/*
 * Checks Ed25519 key derivation, signing and verification against fixed vectors, and pins down
 * which texts and point encodings are accepted. The first test goes from a seed to its public key
 * and signature, then verifies that signature. The second varies one good set of key, message and
 * signature, and adds hand-built points of small order. The last calls the encoding check alone,
 * with no signature involved.
 */
#include <gtest/gtest.h>

#include "signing/signing.hpp"
#include "support/test_support.hpp"
#include "verify/ed25519.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {
namespace {

using test::cat;

using Bytes = std::vector<std::uint8_t>;

// A text that does not decode marks the test as failed, names the text and yields an empty vector,
// so one bad constant does not stop the checks after it.
Bytes hex(std::string_view text) {
    auto bytes = decode_hex(text);
    EXPECT_TRUE(bytes) << text;
    return bytes ? *bytes : Bytes{};
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(bytes, out);
    return out;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char above 0x7f can have.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// RFC 8032, section 7.1, tests 1 to 3.
struct Vector {
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};
constexpr Vector RFC8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
     "f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2e"
     "aeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15"
     "e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032Vectors) {
    for (const auto& v : RFC8032) {
        Bytes seed = hex(v.seed);
        auto public_key = ed25519_public_key_from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
        ASSERT_TRUE(public_key);
        EXPECT_EQ(to_hex(*public_key), v.public_key);

        auto key = signing::SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
        EXPECT_EQ(key.public_key_hex(), v.public_key);
        Bytes message = hex(v.message);
        // Ed25519 signatures are deterministic, so the same seed and message must give exactly
        // these digits; the first vector covers the empty message.
        EXPECT_EQ(key.sign_hex(message), v.signature);
        EXPECT_TRUE(verify_ed25519_hex(v.public_key, message, v.signature)) << v.seed;
    }
}

// The identity point (y = 1), a public key of small order: with R = identity and S = 0,
// [S]B - [k]A is the identity for every message, so the plain check holds.
const std::string IDENTITY = cat({"01", std::string(62, '0')});
// R is the identity and S is zero, 64 digits each. This must stay below IDENTITY, since these
// constants are initialized in the order of their definitions.
const std::string IDENTITY_SIGNATURE = IDENTITY + std::string(64, '0');
// The group order L, little-endian.
const Bytes GROUP_ORDER = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// S + L as a 256-bit little-endian number: the same point, a non-canonical S.
std::string add_group_order_to_s(const std::string& signature) {
    Bytes sig = hex(signature);
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // At most 255 + 255 + 1 = 511, so the carry is 0 or 1. For the third vector the lowest
        // bytes give 0x18 + 0xed = 0x105: byte 0x05, carry 1; the next give 0xff + 0xd3 + 1 =
        // 0x1d3. No carry is left at the end, because S is below L and twice L is below 2^254.
        unsigned sum = sig[32 + i] + GROUP_ORDER[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    return to_hex(sig);
}

TEST(Ed25519, VerifyHexTable) {
    const auto& v = RFC8032[2];
    const std::string key = v.public_key;
    const std::string sig = v.signature;
    const Bytes message = hex(v.message);
    // Rows about a wrong character keep the full length: the space replaces digit 32, so the key
    // still has 64 characters, and the two-byte character replaces two digits, so the signature
    // still has 128 bytes. They fail for their content, not their length.
    struct Case {
        const char* name;
        std::string key, signature;
        Bytes message;
        bool valid;
    } cases[] = {
        {"plain", key, sig, message, true},
        {"white space around both", " \t\n" + key + "\r\n", "\n " + sig + " \t", message, true},
        {"Unicode white space around", "\xc2\xa0" + key + "\xe3\x80\x80", "\xe2\x80\xa8" + sig, message, true},
        {"upper-case signature", key, upper(sig), message, true},
        {"upper-case key", upper(key), sig, message, true},
        {"other message", key, sig, hex("af83"), false},
        {"empty message", key, sig, {}, false},
        {"odd key", key.substr(1), sig, message, false},
        {"odd signature", key, sig + "0", message, false},
        {"short key", key.substr(2), sig, message, false},
        {"long key", key + "00", sig, message, false},
        {"short signature", key, sig.substr(2), message, false},
        {"long signature", key, sig + "00", message, false},
        {"non-hex signature", key, cat({"g", sig.substr(1)}), message, false},
        {"white space inside", key.substr(0, 32) + " " + key.substr(33), sig, message, false},
        {"multi-byte character across a pair", key, cat({"a\xc3\xa9", sig.substr(3)}), message, false},
        {"multi-byte character as a pair", key, cat({"\xc3\xa9", sig.substr(2)}), message, false},
        {"S + L", key, add_group_order_to_s(sig), message, false},
        {"empty texts", "", "", message, false},
        {"small-order key", IDENTITY, IDENTITY_SIGNATURE, message, true},
        {"small-order key, other message", IDENTITY, IDENTITY_SIGNATURE, hex("00"), true},
        // The same point written with y + p, and with a sign for x = 0.
        {"non-canonical y", cat({"ee", std::string(60, 'f'), "7f"}), IDENTITY_SIGNATURE, message, false},
        {"sign bit on x = 0", cat({"01", std::string(60, '0'), "80"}), IDENTITY_SIGNATURE, message, false},
        // y = 2 has no x on the curve.
        {"not a curve point", cat({"02", std::string(62, '0')}), IDENTITY_SIGNATURE, message, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_ed25519_hex(c.key, c.message, c.signature), c.valid) << c.name;
    }
}

// Covers the form of the 32 bytes, not whether a curve point belongs to them: y = p - 2 is
// canonical, though its square is 4, as for y = 2, which the table above lists as no curve point.
// With p = 2^255 - 19, p is written ed ff .. ff 7f, and the top bit of the last byte is the sign
// of x. Where x = 0 (y = 1 or p - 1) that bit must be clear.
TEST(Ed25519, CanonicalEncodingsOfY) {
    struct Case {
        const char* name;
        std::string encoding;
        bool canonical;
    } cases[] = {
        {"y = 0", std::string(64, '0'), true},
        {"y = 0, negative x", std::string(62, '0') + "80", true},
        {"y = 1", IDENTITY, true},
        {"y = 1, sign bit", cat({"01", std::string(60, '0'), "80"}), false},
        {"y = p - 2, sign bit", cat({"eb", std::string(62, 'f')}), true},
        {"y = p - 1", cat({"ec", std::string(60, 'f'), "7f"}), true},
        {"y = p - 1, sign bit", cat({"ec", std::string(62, 'f')}), false},
        {"y = p", cat({"ed", std::string(60, 'f'), "7f"}), false},
        {"y = p + 1", cat({"ee", std::string(60, 'f'), "7f"}), false},
        {"y = 2^255 - 1", std::string(62, 'f') + "7f", false},
        {"y = 2^255 - 1, sign bit", std::string(64, 'f'), false},
        {"y = p - 1 with a low word below", "ecfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe7f", true},
        {"RFC 8032 key", RFC8032[0].public_key, true},
    };
    for (const auto& c : cases) {
        Bytes b = hex(c.encoding);
        // A 32-byte span over a shorter vector would read past its end, so a wrong length ends the
        // test here.
        ASSERT_EQ(b.size(), 32u) << c.name;
        EXPECT_EQ(is_canonical_ed25519_public_key(std::span<const std::uint8_t, 32>(b.data(), 32)), c.canonical)
            << c.name;
    }
}

}  // namespace
}  // namespace quillmarsh
