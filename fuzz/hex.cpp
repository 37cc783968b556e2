// The hex decoder against the rule: pairs of hex digits of either case, nothing else.
#include <string>

#include "fuzz_support.hpp"
#include "verify/encoding.hpp"

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// An empty input is valid here: its length is even and the loop finds nothing to reject, so
// decode_hex must return a value for it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    std::string_view text = fuzz::as_text(data, size);
    auto decoded = decode_hex(text);
    bool valid = text.size() % 2 == 0;
    for (char c : text) valid = valid && is_hex_digit(c);
    fuzz::require(decoded.has_value() == valid, "hex is accepted exactly when it is pairs of hex digits");
    if (decoded) {
        std::string lower;
        // append_hex is held to lower-case output, so "AB1c" is folded to "ab1c" before the
        // comparison; the raw text would differ at each upper-case digit.
        for (char c : text) lower += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        std::string again;
        append_hex(*decoded, again);
        fuzz::require(again == lower, "decoded hex encodes back to the lower-case text");
    }
    return 0;
}
