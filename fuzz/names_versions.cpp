// is_allowed_name and the version comparison against small references of their rules. The input
// is split at its first zero byte into two texts.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "install/install_tree.hpp"
#include "install/version_probe.hpp"
#include "text/unicode_text.hpp"

namespace {

using namespace quillmarsh;

// Plain ASCII arithmetic, so the reference does not change with the locale as std::toupper may.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool reference_allowed_name(std::string_view name) {
    // The emptiness test has to come first, since front() and back() are undefined on an empty
    // text.
    if (name.empty() || name.size() > 39 || name.front() == '.' || name.back() == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    // The stem ends at the first dot, not the last: "con.tar.gz" gives "CON" and is refused, while
    // "console" stays whole and passes.
    std::string stem(name.substr(0, name.find('.')));
    std::transform(stem.begin(), stem.end(), stem.begin(), upper);
    static const std::vector<std::string> devices = {
        "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
        "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return std::find(devices.begin(), devices.end(), stem) == devices.end();
}

// A part as digits without leading zeros ("" for 0), so that parts compare as texts by length
// first; anything that is not a u64 in the rule's form is 0.
std::string reference_part(std::string_view piece) {
    piece = trim_unicode_whitespace(piece);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    // A lone "+" is empty by now and counts as 0; without the empty() test, all_of would hold for
    // it.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "";
    }
    // For "000" the search finds nothing and returns npos, which min turns into the full length,
    // so the whole piece goes. "007" becomes "7".
    piece.remove_prefix(std::min(piece.find_first_not_of('0'), piece.size()));
    // The largest u64 is 18446744073709551615 (20 digits).
    if (piece.size() > 20 || (piece.size() == 20 && piece > "18446744073709551615")) return "";
    return std::string(piece);
}

// Empty pieces are kept as parts: "1..2" gives "1", "" and "2", and an empty text gives one empty
// part.
std::vector<std::string> reference_parts(std::string_view text) {
    std::vector<std::string> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(reference_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool reference_newer(std::string_view a, std::string_view b) {
    auto pa = reference_parts(a), pb = reference_parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // A missing part counts as 0, so "1" and "1.0" are equal and neither is newer.
        std::string x = i < pa.size() ? pa[i] : "", y = i < pb.size() ? pb[i] : "";
        if (x == y) continue;
        // Without leading zeros the longer number is the larger, so "10" beats "9" although it
        // sorts first as text; at equal length the order of texts is the order of numbers.
        return x.size() != y.size() ? x.size() > y.size() : x > y;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::as_text(data, size);
    // The name check takes the whole input, zero bytes included; only the versions use the split.
    fuzz::require(is_allowed_name(input) == reference_allowed_name(input), "is_allowed_name follows the rule");
    auto [a, b] = fuzz::split_at_zero(input);
    bool newer = is_newer_version(a, b);
    fuzz::require(newer == reference_newer(a, b), "is_newer_version follows the rule");
    fuzz::require(!(newer && is_newer_version(b, a)), "never newer both ways");
    return 0;
}
