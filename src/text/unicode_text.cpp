/*
 * Trims, splits and compares text and repairs broken UTF-8. Trimming, splitting and repair walk
 * the text through decode_at, whose length of 0 marks bytes that are not well-formed; trimming
 * stops there, splitting keeps them in a word, and utf8_lossy asks invalid_run how many to
 * replace. Trimming and splitting return views into the caller's text, which must stay alive while
 * they are used.
 */
#include "text/unicode_text.hpp"

#include <cstdint>

namespace quillmarsh {

namespace {

bool is_white_space(std::uint32_t cp) {
    // The range ends at U+200A, so the zero-width space U+200B does not count as white space.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Length of the well-formed sequence at `i` (0 when there is none) and its code point.
std::size_t decode_at(std::string_view text, std::size_t i, std::uint32_t& cp) {
    // The index must lie inside the text. The code point may be partly filled in when 0 is
    // returned, so callers look at the length first.
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t c = byte(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
        // surrogate.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
        // pass U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= text.size()) return 0;
        std::uint8_t d = byte(i + k);
        if (k == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    return len;
}

// Length of the maximal prefix at `i` of a sequence that could still become well-formed (at
// least 1): it is replaced by one U+FFFD.
std::size_t invalid_run(std::string_view text, std::size_t i) {
    // Uses the same second-byte limits as decode_at; the two must change together, or the replaced
    // run no longer fits what was rejected.
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t c = byte(i);
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t k = 1;
    for (; k < len && i + k < text.size(); ++k) {
        std::uint8_t d = byte(i + k);
        if (k == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) break;
    }
    // For E2 82 41 the loop stops at 41 with k = 2, so one U+FFFD stands for two bytes and the "A"
    // is kept.
    return k;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    // If the text is all white space, start reaches end, the second loop does not run and the view
    // is empty.
    while (start < end) {
        std::uint32_t cp = 0;
        std::size_t len = decode_at(text, start, cp);
        if (len == 0 || !is_white_space(cp)) break;
        start += len;
    }
    while (end > start) {
        // Step back to the start of the last sequence.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<std::uint8_t>(text[begin]) & 0xC0) == 0x80) --begin;
        std::uint32_t cp = 0;
        std::size_t len = decode_at(text, begin, cp);
        // The length test catches stray continuation bytes. For 20 80 the step back lands on the
        // space, whose length of 1 does not reach the end, so nothing is cut off.
        if (len == 0 || begin + len != end || !is_white_space(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t cp = 0;
        std::size_t len = decode_at(bytes, i, cp);
        if (len > 0) {
            // Well-formed bytes are copied unchanged, so valid text comes out identical.
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // The run is at least 1, so the loop always moves on.
            i += invalid_run(bytes, i);
        }
    }
    return out;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        std::uint32_t cp = 0;
        std::size_t len = decode_at(text, i, cp);
        bool space = len > 0 && is_white_space(cp);
        if (len == 0) len = 1;  // not expected; the byte stays inside a word
        if (space) {
            // Only the first space after a word closes it, so a run of spaces yields no empty
            // words.
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, i - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += len;
    }
    // A word that reaches the end of the text has no space to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Only A to Z are folded; bytes of non-ASCII characters have to match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Folding never changes the length, so texts of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace quillmarsh
