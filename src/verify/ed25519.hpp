#pragma once
// Ed25519 signatures (RFC 8032), plain verification.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillmarsh {

// Whether the 32 bytes are the canonical encoding of a y coordinate and sign as RFC 8032 decodes
// it: y below 2^255 - 19, and no sign bit when x is 0 (y = 1 or y = -1). Whether the point lies
// on the curve is left to the verification.
bool is_canonical_ed25519_public_key(std::span<const std::uint8_t, 32> public_key);

// Plain RFC 8032 verification: S must be below the group order and [S]B - [k]A must encode to R;
// public keys of small order are accepted. False for a public key that is not a canonical
// encoding of a curve point.
bool verify_ed25519(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

// The key and the signature as hex texts (either case, white space around them ignored); false for
// any text that does not decode to 32 and 64 bytes, never an error.
bool verify_ed25519_hex(std::string_view public_key, std::span<const std::uint8_t> message,
                        std::string_view signature);

// The public key of a 32-byte secret seed (RFC 8032, section 5.1.5). None only when the crypto
// library fails.
std::optional<std::array<std::uint8_t, 32>> ed25519_public_key_from_seed(
    std::span<const std::uint8_t, 32> seed);

}  // namespace quillmarsh
