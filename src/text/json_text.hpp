#pragma once
// Small helpers for writing JSON text by hand where a file format fixes every byte.
#include <string>
#include <string_view>

namespace quillmarsh {

bool is_valid_utf8(std::string_view text);

// Appends `text` as a JSON string literal: quotes, the usual escapes (\" \\ \b \f \n \r \t, other
// control characters as \u00xx), everything else raw UTF-8. Returns false (appending nothing) when
// `text` is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);

}  // namespace quillmarsh
