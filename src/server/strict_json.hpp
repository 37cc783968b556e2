#pragma once
// Parsing of our own state files, where a repeated key must be refused instead of the usual
// "last one wins".
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quillmarsh {

// One step from the root to a value: a member key or an array index.
struct JsonPathItem {
    bool is_index = false;
    std::string key;
    std::size_t index = 0;
};
using JsonPath = std::vector<JsonPathItem>;

// Whether a key given twice in the object at `object_path` is an error.
using DuplicateRule = std::function<bool(const JsonPath& object_path, const std::string& key)>;

// Exactly one JSON value, white space around it allowed; a repeated key fails with
// "duplicate field `{}`" where the rule says so.
Expected<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                         const DuplicateRule& rule);

// Helpers for rules.
bool path_is_key(const JsonPathItem& item, std::string_view key);
bool path_is_index(const JsonPathItem& item, std::size_t index);

}  // namespace quillmarsh
