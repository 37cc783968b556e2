/*
 * Checks UTF-8 and writes JSON string literals. The writer runs the check over the whole text
 * first and then works byte by byte; that is sound because the bytes of a multi-byte character are
 * all 0x80 or above and never look like a quote, a backslash or a control character.
 */
#include "text/json_text.hpp"

#include <cstdint>

namespace quillmarsh {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads the following bytes without a bounds check.
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto d = static_cast<std::uint8_t>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 =
            // 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool append_json_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // With a signed char, bytes from 0x80 up would count as below 0x20 and be escaped.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return true;
}

}  // namespace quillmarsh
