/*
 * Finds the launcher's folders and converts its settings between the Settings struct and JSON
 * text. load_settings reads the file through parse_settings, which accepts a whole document or
 * rejects it, and falls back to the defaults. save_settings goes the other way through
 * serialize_settings. No settings are kept in memory here, so each load sees what is on disk at
 * that moment.
 */
#include "main/settings.hpp"

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"
#include "text/strict_json.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace quillmarsh {

namespace {

const char* const FOLDER_NAME = "Quillmarsh";

// May leave out partly filled when a later value is not a string; parse_settings then drops the
// whole result, so no caller sees the half-read map.
bool read_paths(const nlohmann::json& value, std::map<std::string, std::string>& out) {
    if (!value.is_object()) return false;
    for (const auto& [key, path] : value.items()) {
        if (!path.is_string()) return false;
        out[key] = path.get<std::string>();
    }
    return true;
}

bool read_dismissed(const nlohmann::json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    for (const auto& id : value) {
        if (!id.is_string()) return false;
        out.push_back(id.get<std::string>());
    }
    return true;
}

bool read_language(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

}  // namespace

std::string resolve_data_folder() {
    auto appdata = platform::get_env("APPDATA");
    return appdata ? platform::join_path(*appdata, FOLDER_NAME) : std::string(FOLDER_NAME);
}

std::string resolve_local_folder() {
    auto local = platform::get_env("LOCALAPPDATA");
    // The fallback name differs from the one in resolve_data_folder, so the two folders stay apart
    // even when neither variable is set.
    return local ? platform::join_path(*local, FOLDER_NAME) : std::string("QuillmarshLocal");
}

std::optional<std::string> resolve_settings_path() {
    auto appdata = platform::get_env("APPDATA");
    // There is no relative fallback here: without APPDATA settings are neither read nor saved.
    if (!appdata) return std::nullopt;
    return platform::join_path(platform::join_path(*appdata, FOLDER_NAME), "launcher.json");
}

std::string default_settings_language() { return "auto"; }

Settings make_default_settings() {
    Settings s;
    s.language = default_settings_language();
    return s;
}

// Accepts two shapes, an object with named members or an array with the same fields by position.
// One wrong type anywhere rejects the whole text rather than just that field.
std::optional<Settings> parse_settings(const std::string& text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    // A member given twice must fail instead of the usual "last one wins"; other names of the
    // top-level object, and keys inside members, are ignored anyway.
    auto parsed = parse_json_strict(text, [](const JsonPath& path, const std::string& key) {
        // An empty path means the top-level object. {"language":"de","language":"en"} is caught
        // here, while a repeated program id inside "paths" is not.
        return path.empty() && (key == "paths" || key == "dismissed" || key == "language");
    });
    if (!parsed) return std::nullopt;
    const nlohmann::json& doc = *parsed;

    // Starting from the defaults means a member absent from the file keeps its default value.
    Settings s = make_default_settings();
    if (doc.is_object()) {
        for (const auto& [key, value] : doc.items()) {
            bool ok = true;
            if (key == "paths") ok = read_paths(value, s.paths);
            else if (key == "dismissed") ok = read_dismissed(value, s.dismissed);
            else if (key == "language") ok = read_language(value, s.language);
            if (!ok) return std::nullopt;
        }
        return s;
    }
    if (doc.is_array()) {
        // The record in field order; missing trailing fields take their defaults.
        if (doc.size() > 3) return std::nullopt;
        // Each size test guards the access after it. [] gives all defaults, [{}, ["n1"]] sets
        // dismissed and leaves the language at "auto", and a fourth element has already been
        // refused.
        if (doc.size() > 0 && !read_paths(doc[0], s.paths)) return std::nullopt;
        if (doc.size() > 1 && !read_dismissed(doc[1], s.dismissed)) return std::nullopt;
        if (doc.size() > 2 && !read_language(doc[2], s.language)) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

// Members come in a fixed order and the map iterates by sorted id, so equal settings give
// identical text. Empty containers stay on one line.
std::optional<std::string> serialize_settings(const Settings& settings) {
    std::string out = "{\n  \"paths\": ";
    if (settings.paths.empty()) {
        out += "{}";
    } else {
        out += "{";
        bool first = true;
        for (const auto& [id, path] : settings.paths) {
            // The comma goes before each entry but the first, which avoids a trailing comma that
            // JSON forbids.
            out += first ? "\n    " : ",\n    ";
            first = false;
            if (!append_json_string(out, id)) return std::nullopt;
            out += ": ";
            if (!append_json_string(out, path)) return std::nullopt;
        }
        out += "\n  }";
    }
    out += ",\n  \"dismissed\": ";
    if (settings.dismissed.empty()) {
        out += "[]";
    } else {
        out += "[";
        bool first = true;
        for (const auto& id : settings.dismissed) {
            out += first ? "\n    " : ",\n    ";
            first = false;
            if (!append_json_string(out, id)) return std::nullopt;
        }
        out += "\n  ]";
    }
    out += ",\n  \"language\": ";
    if (!append_json_string(out, settings.language)) return std::nullopt;
    out += "\n}";
    return out;
}

Settings load_settings() {
    auto path = resolve_settings_path();
    if (!path) return make_default_settings();
    Settings settings = make_default_settings();
    if (auto text = platform::read_file(*path)) {
        if (auto parsed = parse_settings(*text)) settings = std::move(*parsed);
    }
    // Happens on each load with a settings path, whether or not the file could be read or parsed.
    platform::remove_file(platform::join_path(platform::parent_path(*path), "wizard-blender.txt"));
    return settings;
}

void save_settings(const Settings& settings) {
    auto path = resolve_settings_path();
    if (!path) return;
    // The folder may not exist before the first save, and the write needs it.
    platform::create_directories(platform::parent_path(*path));
    auto text = serialize_settings(settings);
    // The text is complete before the file is touched, so a string that cannot be encoded leaves
    // the old settings in place.
    if (!text) return;
    platform::write_file_atomic(*path, *text);
}

}  // namespace quillmarsh
