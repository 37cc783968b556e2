// The strict Base64 decoder, against a plain encoder: whatever decodes must encode back to exactly
// the same text, since only the canonical form is accepted.
#include <string>

#include "fuzz_support.hpp"
#include "verify/encoding.hpp"

namespace {

std::string encode(const std::vector<std::uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    std::size_t left = bytes.size() - i;
    if (left == 1) {
        std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (left == 2) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    std::string_view text = fuzz::as_text(data, size);
    auto decoded = decode_base64(text);
    if (decoded) {
        fuzz::require(encode(*decoded) == text, "decoded Base64 encodes back to the same text");
    }
    // Every canonical encoding decodes to its bytes.
    std::vector<std::uint8_t> bytes(data, data + size);
    auto back = decode_base64(encode(bytes));
    fuzz::require(back && *back == bytes, "an encoding decodes to its bytes");
    return 0;
}
