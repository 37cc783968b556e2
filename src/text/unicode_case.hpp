#pragma once
// Unicode lower-casing that does not depend on the C library's locale, so that a search matches
// the same way on every machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmarsh {

// The text with every character in its Unicode lower-case form (full mapping: "İ" becomes
// "i" and a combining dot). Bytes that are not valid UTF-8 stay as they are.
std::string lower_case_unicode(std::string_view text);

namespace detail {
struct LowerCasePair {
    std::uint32_t from;
    std::uint32_t to;
};
extern const LowerCasePair LOWER_CASE_TABLE[];
extern const std::size_t LOWER_CASE_TABLE_SIZE;
}  // namespace detail

}  // namespace quillmarsh
