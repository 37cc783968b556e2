#pragma once
// The launcher's folders and its settings file launcher.json.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh {

struct Settings {
    std::map<std::string, std::string> paths;  // program id -> executable the user chose
    std::vector<std::string> dismissed;         // ids of hidden news messages, in hiding order
    std::string language = "auto";              // "auto", "de" or "en"
    bool operator==(const Settings&) const = default;
};

// APPDATA\Quillmarsh, or the relative "Quillmarsh" without APPDATA.
std::string resolve_data_folder();
// LOCALAPPDATA\Quillmarsh, or the relative "QuillmarshLocal" without LOCALAPPDATA.
std::string resolve_local_folder();
// APPDATA\Quillmarsh\launcher.json, or none without APPDATA.
std::optional<std::string> resolve_settings_path();

std::string default_settings_language();
Settings make_default_settings();

// Reads launcher.json; any failure gives the defaults. Deletes wizard-blender.txt beside it.
Settings load_settings();
// Writes launcher.json atomically; failures leave the old file and are not reported.
void save_settings(const Settings& settings);

// The file's text as save_settings writes it; none when a text is not valid UTF-8.
std::optional<std::string> serialize_settings(const Settings& settings);
// The reading rules of launcher.json; none for a file that breaks them.
std::optional<Settings> parse_settings(const std::string& text);

}  // namespace quillmarsh
