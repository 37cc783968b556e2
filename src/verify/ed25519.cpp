#include "verify/ed25519.hpp"

#include <openssl/evp.h>

#include "text/unicode_text.hpp"
#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

// The little-endian bytes of p - 1 = 2^255 - 20 (bit 255 is the sign of x, not part of y).
constexpr std::array<std::uint8_t, 32> P_MINUS_ONE = {
    0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// Compares two 255-bit little-endian numbers: negative, zero or positive.
int compare_y(const std::array<std::uint8_t, 32>& a, const std::array<std::uint8_t, 32>& b) {
    for (int i = 31; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

bool is_canonical_ed25519_public_key(std::span<const std::uint8_t, 32> public_key) {
    std::array<std::uint8_t, 32> y;
    std::copy(public_key.begin(), public_key.end(), y.begin());
    bool sign = (y[31] & 0x80) != 0;
    y[31] &= 0x7f;
    int against_p_minus_one = compare_y(y, P_MINUS_ONE);
    if (against_p_minus_one > 0) return false;  // y >= p
    if (!sign) return true;
    // x is 0 exactly when y^2 = 1; its encoding carries no sign then.
    std::array<std::uint8_t, 32> one{};
    one[0] = 1;
    return against_p_minus_one != 0 && compare_y(y, one) != 0;
}

bool verify_ed25519(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
    // The library reduces a non-canonical y silently; RFC 8032 decoding refuses it. Points off the
    // curve and S beyond the group order are refused by the library's verification.
    if (!is_canonical_ed25519_public_key(public_key)) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

bool verify_ed25519_hex(std::string_view public_key, std::span<const std::uint8_t> message,
                        std::string_view signature) {
    auto key = decode_hex(trim_unicode_whitespace(public_key));
    if (!key || key->size() != 32) return false;
    auto sig = decode_hex(trim_unicode_whitespace(signature));
    if (!sig || sig->size() != 64) return false;
    return verify_ed25519(std::span<const std::uint8_t, 32>(key->data(), 32), message,
                          std::span<const std::uint8_t, 64>(sig->data(), 64));
}

std::optional<std::array<std::uint8_t, 32>> ed25519_public_key_from_seed(
    std::span<const std::uint8_t, 32> seed) {
    // Freeing the key clears the library's copy of the seed.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (!key) return std::nullopt;
    std::array<std::uint8_t, 32> public_key{};
    std::size_t length = public_key.size();
    bool ok = EVP_PKEY_get_raw_public_key(key, public_key.data(), &length) == 1 && length == 32;
    EVP_PKEY_free(key);
    if (!ok) return std::nullopt;
    return public_key;
}

}  // namespace quillmarsh
