/*
 * Parses JSON in two passes over the same text. The first feeds a watcher that tracks the path and
 * the keys seen in each open object, and stops at a repeat the rule forbids; the second builds the
 * value, which is why the watcher stores no values itself.
 */
#include "server/strict_json.hpp"

#include <set>

namespace quillmarsh {

namespace {

using json = nlohmann::json;

// Receives parser events and returns false to stop the parse, with the reason left in error_. The
// root adds a frame but no path step, so inside open containers path_ is one shorter than frames_.
class DuplicateWatcher {
public:
    explicit DuplicateWatcher(const DuplicateRule& rule) : rule_(rule) {}

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& key) {
        Frame& top = frames_.back();
        // The rule is asked only when the key was already in the set, and path_ then names the
        // object that holds the key. A repeat the rule lets through goes on to the second pass.
        if (!top.keys.insert(key).second && rule_(path_, key)) {
            error_ = "duplicate field `" + key + "`";
            return false;
        }
        top.current_key = key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Frame {
        bool is_object = false;
        std::set<std::string> keys;
        std::string current_key;
        std::size_t next_index = 0;
    };

    // Calling this inside an array also uses up an index, so it must run exactly once per element.
    // In [7,{"a":1}] the 7 takes index 0 and the object gets index 1.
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
        // Called only to advance the array index; the returned step is not needed for a plain
        // value.
        position();
        return true;
    }
    bool open(bool is_object) {
        JsonPathItem item = position();
        if (!frames_.empty()) path_.push_back(std::move(item));
        frames_.push_back(Frame{is_object, {}, {}, 0});
        return true;
    }
    bool close() {
        frames_.pop_back();
        // The root has no path step to remove, hence the check after its frame is gone.
        if (!frames_.empty()) path_.pop_back();
        return true;
    }

    const DuplicateRule& rule_;
    std::vector<Frame> frames_;
    JsonPath path_;
    std::string error_;
};

}  // namespace

Expected<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                         const DuplicateRule& rule) {
    DuplicateWatcher watcher(rule);
    bool ok = false;
    try {
        // The two flags make the parser refuse anything but white space after the value, and
        // refuse comments.
        ok = json::sax_parse(text, &watcher, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return unexpected(std::string(e.what()));
    }
    if (!ok) return unexpected(watcher.error().empty() ? std::string("invalid JSON") : watcher.error());
    // With exceptions switched off, a failure comes back as a discarded value, which the next line
    // checks.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return unexpected(std::string("invalid JSON"));
    return value;
}

bool path_is_key(const JsonPathItem& item, std::string_view key) {
    return !item.is_index && item.key == key;
}

bool path_is_index(const JsonPathItem& item, std::size_t index) {
    return item.is_index && item.index == index;
}

}  // namespace quillmarsh
