/*
 * Parses JSON text under stricter rules than the library's own. parse_json_strict first refuses
 * what the library would let pass at the byte level, then lets the library's parser send its
 * events to StrictReader. The reader checks each event and hands it on to the library's own DOM
 * builder, which fills the value. A false from a callback stops the parse, and the reason is kept
 * in the reader's error text. Paths and keys are tracked only when a rule is given; depth is
 * counted in either case.
 */
#include "text/strict_json.hpp"

#include <set>

namespace quillmarsh {

namespace {

using json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// Builds the value as the library does, while it counts the depth and watches for repeated keys.
class StrictReader {
public:
    // The false tells the builder not to throw on a parse error, so failures come back as return
    // values.
    StrictReader(json& root, const DuplicateRule& rule) : dom_(root, false), rule_(rule) {}

    bool null() { return value() && dom_.null(); }
    bool boolean(bool v) { return value() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return value() && dom_.number_float(v, s); }
    bool string(json::string_t& v) { return value() && dom_.string(v); }
    bool binary(json::binary_t& v) { return value() && dom_.binary(v); }
    bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
    bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
    bool end_object() { return close() && dom_.end_object(); }
    bool end_array() { return close() && dom_.end_array(); }
    bool key(json::string_t& key) {
        if (rule_) {
            Frame& top = frames_.back();
            // The rule is asked only about a repeated key, with the path of the object that holds
            // it. If it answers false, parsing goes on and the later value replaces the earlier
            // one.
            if (!top.keys.insert(key).second && rule_(path_, key)) {
                error_ = "duplicate field `" + key + "`";
                return false;
            }
            // Kept for the value that follows, whose path step needs this name.
            top.current_key = key;
        }
        return dom_.key(key);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        error_ = e.what();
        (void)dom_.parse_error(position, token, e);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // One open object or array. Objects use the keys and the current key, arrays the next index.
    struct Frame {
        bool is_object = false;
        std::set<std::string> keys;
        std::string current_key;
        std::size_t next_index = 0;
    };

    // Gives the path step of the value now starting. It also advances the array index, so it has
    // to be called exactly once per value, even where the result is dropped.
    JsonPathItem position() {
        JsonPathItem item;
        if (frames_.empty()) return item;
        Frame& top = frames_.back();
        if (top.is_object) {
            item.key = top.current_key;
        } else {
            item.is_index = true;
            item.index = top.next_index++;
        }
        return item;
    }
    bool value() {
        if (rule_) position();
        return true;
    }
    bool open(bool is_object) {
        // Checked before the builder sees the container: level 256 passes, level 257 fails.
        if (++depth_ > MAX_JSON_DEPTH) {
            error_ = "nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
            return false;
        }
        if (rule_) {
            JsonPathItem item = position();
            // The root has no step, so path_ stays one shorter than frames_. In {"a":[{"b":1}]}
            // the innermost object has three frames and the path "a", 0.
            if (!frames_.empty()) path_.push_back(std::move(item));
            frames_.push_back(Frame{is_object, {}, {}, 0});
        }
        return true;
    }
    bool close() {
        --depth_;
        if (rule_) {
            frames_.pop_back();
            // Mirrors open(): closing the root removes a frame but no step.
            if (!frames_.empty()) path_.pop_back();
        }
        return true;
    }

    DomBuilder dom_;
    // Only a reference, so the rule must outlive the reader.
    const DuplicateRule& rule_;
    std::size_t depth_ = 0;
    std::vector<Frame> frames_;
    JsonPath path_;
    std::string error_;
};

}  // namespace

Expected<nlohmann::json, std::string> parse_json_strict(std::string_view text, const DuplicateRule& rule) {
    // The library would skip a byte-order mark, which is no JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return unexpected(std::string("byte-order mark before the JSON text"));
    // Outside a string the library ends the input at a zero byte; inside one it is invalid anyway.
    if (text.find('\0') != std::string_view::npos) return unexpected(std::string("zero byte in the JSON text"));
    json value;
    StrictReader reader(value, rule);
    bool ok = false;
    try {
        // The true makes text after the value an error; the false keeps comments from being
        // accepted.
        ok = json::sax_parse(text, &reader, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        // Exceptions can still come from the rule or from a failed allocation; they become an
        // ordinary error text.
        return unexpected(std::string(e.what()));
    }
    if (!ok) return unexpected(reader.error().empty() ? std::string("invalid JSON") : reader.error());
    return value;
}

Expected<nlohmann::json, std::string> parse_json_strict(std::span<const std::uint8_t> bytes,
                                                         const DuplicateRule& rule) {
    return parse_json_strict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rule);
}

bool path_is_key(const JsonPathItem& item, std::string_view key) {
    // An index item has an empty key, so without the first test it would match an empty key name.
    return !item.is_index && item.key == key;
}

bool path_is_index(const JsonPathItem& item, std::size_t index) {
    // A key item keeps index 0, so without the first test it would match index 0.
    return item.is_index && item.index == index;
}

}  // namespace quillmarsh
