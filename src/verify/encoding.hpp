#pragma once
// Text encodings of keys, signatures and signed payloads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

// Pairs of ASCII hex digits (either case), high half first. None for an odd length or any pair
// that is not two hex digits.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// Appends two lower-case hex digits per byte, high half first.
void append_hex(std::span<const std::uint8_t> bytes, std::string& out);

// Strict Base64 of the standard alphabet: canonical "=" padding, zero bits where the last
// character carries no data, no other characters (no line breaks, no spaces).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace quillmarsh
