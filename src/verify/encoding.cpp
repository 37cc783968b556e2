/*
 * Converts between raw bytes and hex or Base64 text. Each decoder checks the length, maps
 * characters to digit values through a helper that gives -1 outside its alphabet, and drops the
 * whole result at the first bad character, so a caller never gets partly decoded bytes. Empty text
 * decodes to an empty vector, not to nullopt.
 */
#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_value(text[i]);
        int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Both halves are at most 15, so the value fits a byte: "4f" gives 4 << 4 | 15 = 79.
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

void append_hex(std::span<const std::uint8_t> bytes, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only in the last two places of the last group.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                // Padding counts as six zero bits, so a group ends with 24 bits however long its
                // data is, and the shifts below stay the same.
                group <<= 6;
                continue;
            }
            int v = base64_value(c);
            // The padding test refuses data after "=", as in "QQ=A".
            if (v < 0 || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        // The bits that padding leaves without data must be zero, or two texts would decode alike.
        if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
            // "QQ==" gives 0x410000 and passes; "QR==" gives 0x411000 and is refused, though its
            // first byte is 0x41 too.
            return std::nullopt;
        }
        // "QUI=" has the values 16, 20 and 8, so group is 0x414200 and the bytes are 0x41 and
        // 0x42.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace quillmarsh
