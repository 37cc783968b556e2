// The strict JSON entry against its rule: the library's grammar, no byte-order mark, no zero
// byte, at most 256 levels (counted here by a scanner of our own); a read value dumps and reads
// back to itself.
#include "fuzz_support.hpp"
#include "text/strict_json.hpp"

namespace {

// The deepest nesting of the text, brackets inside strings not counted.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    std::string_view text = fuzz::as_text(data, size);
    auto value = parse_json_strict(text);
    bool expected = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos &&
                    nlohmann::json::accept(text) && nesting_depth(text) <= MAX_JSON_DEPTH;
    fuzz::require(value.has_value() == expected, "accepted exactly by the rule");
    if (value) {
        std::string dumped = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        auto again = parse_json_strict(dumped);
        fuzz::require(again && *again == *value, "a read value dumps and reads back to itself");
    }
    return 0;
}
