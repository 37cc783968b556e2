#pragma once
// Unicode helpers for texts that come from files, programs and the control port.
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

// The text with Unicode White_Space characters removed at both ends. Bytes that are not valid
// UTF-8 are never trimmed.
std::string_view trim_unicode_whitespace(std::string_view text);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The words of a text split at runs of Unicode White_Space. Expects valid UTF-8.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Equal when only the case of ASCII letters differs.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quillmarsh
