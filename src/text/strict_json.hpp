#pragma once
// The one reading entry for JSON that comes from outside: service answers, signed payloads, the
// signed-fetch body, our state files and control requests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quillmarsh {

// The library's copy and dump recurse; a bound on the nesting keeps both within a worker's stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// One step from the root to a value: a member key or an array index.
struct JsonPathItem {
    bool is_index = false;
    std::string key;
    std::size_t index = 0;
};
using JsonPath = std::vector<JsonPathItem>;

// Whether a key given twice in the object at `object_path` is an error. An empty rule keeps the
// last one, like any JSON object.
using DuplicateRule = std::function<bool(const JsonPath& object_path, const std::string& key)>;

// Exactly one JSON value, white space around it allowed. Fails on a leading byte-order mark, on
// any raw zero byte (the library would take it for the end of the input), on nesting deeper than
// MAX_JSON_DEPTH and, where the rule says so, on a repeated key ("duplicate field `{}`"). The
// value is built in place and moved out.
Expected<nlohmann::json, std::string> parse_json_strict(std::string_view text, const DuplicateRule& rule = {});
Expected<nlohmann::json, std::string> parse_json_strict(std::span<const std::uint8_t> bytes,
                                                         const DuplicateRule& rule = {});

// Helpers for rules.
bool path_is_key(const JsonPathItem& item, std::string_view key);
bool path_is_index(const JsonPathItem& item, std::size_t index);

}  // namespace quillmarsh
