/*
 * Writes bytes as hex text by splitting each into two four-bit halves: 0x3F becomes "3f".
 */
#include "text/hex.hpp"

namespace quillmarsh {

std::string encode_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace quillmarsh
