#include "verify/encoding.hpp"

namespace quillmarsh {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Length of the white-space character that starts at `text[at]`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b = byte(at);
    if (b < 0x80) return is_white_space(b) ? 1 : 0;
    std::size_t len = b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;  // white space needs at most 3 bytes
    if (len == 0 || (b & 0xf0) == 0xf0 || at + len > text.size()) return 0;
    char32_t c = b & (len == 2 ? 0x1f : 0x0f);
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        c = c << 6 | (byte(at + i) & 0x3f);
    }
    return is_white_space(c) ? len : 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (white_space_at(text, end - len) == len) return len;
    }
    return 0;
}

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

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = white_space_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t n = white_space_before(text, end);
        if (n == 0 || end - n < start) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_value(text[i]);
        int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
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
                group <<= 6;
                continue;
            }
            int v = base64_value(c);
            if (v < 0 || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        // The bits that padding leaves without data must be zero, or two texts would decode alike.
        if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace quillmarsh
