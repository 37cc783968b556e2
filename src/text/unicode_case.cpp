/*
 * Lower-cases UTF-8 text one character at a time. The main loop decodes a sequence, maps its code
 * point through a sorted table and encodes the result again; U+0130 is handled apart because the
 * table maps one code point to one. Bytes that do not decode bypass the mapping.
 */
#include "text/unicode_case.hpp"

#include <algorithm>

namespace quillmarsh {
namespace {

// One UTF-8 sequence at the start of text: its code point and length, or length 0 when the bytes
// there are not a valid, shortest-form sequence.
struct Decoded {
    std::uint32_t cp = 0;
    std::size_t length = 0;
};

// The text must not be empty: the first byte is read unchecked.
Decoded decode_one(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // C0 and C1 could only start overlong forms, and bytes above F4 only values past U+10FFFF, so
    // neither is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length};
}

// Expects a valid code point and checks nothing. U+0307 takes the second branch and becomes CC 87.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t lower_one(std::uint32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    const auto* begin = detail::LOWER_CASE_TABLE;
    const auto* end = begin + detail::LOWER_CASE_TABLE_SIZE;
    // The binary search needs the table in ascending order of `from`.
    const auto* it = std::lower_bound(begin, end, cp, [](const detail::LowerCasePair& pair,
                                                         std::uint32_t value) { return pair.from < value; });
    // The search gives the first entry not below cp, which may belong to a later character; only
    // an exact match is a mapping.
    return (it != end && it->from == cp) ? it->to : cp;
}

}  // namespace

std::string lower_case_unicode(std::string_view text) {
    std::string out;
    // Just a starting size, as the result can be longer: U+0130 takes two bytes, its replacement
    // three.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        if (d.length == 0) {
            // Only one byte is passed over, so a valid character right after a bad byte is still
            // found.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        if (d.cp == 0x130) {
            // The one character whose lower-case form is two: "i" and a combining dot above.
            append_utf8(out, 'i');
            append_utf8(out, 0x307);
        } else {
            append_utf8(out, lower_one(d.cp));
        }
        text.remove_prefix(d.length);
    }
    return out;
}

}  // namespace quillmarsh
