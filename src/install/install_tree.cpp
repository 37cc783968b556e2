/*
 * Maps program ids to files under the local Apps folder and finds the executable to start. The
 * current.txt in a program's folder links the two: it holds the name of a version folder, and
 * read_current_txt gives it to both the version query and the path lookup.
 * locate_program_executable tries the user's choice, then that installed version, then a list of
 * fixed places. Missing files and unset variables are no errors here; they lead to an empty result
 * or a shorter list.
 */
#include "install/install_tree.hpp"

#include <array>

#include "text/json_text.hpp"
#include "text/unicode_text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/system.hpp"

namespace quillmarsh {

namespace {

using platform::join_path;
using platform::parent_path;

// Plain ASCII ranges, so the answer does not depend on the locale. Slash, backslash, colon and
// space are out, which keeps an allowed name a single path element.
bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Windows opens the device instead of a file for these, whatever the extension.
bool is_device_name(std::string_view name) {
    // The stem ends at the first dot, not the last: nul.tar.gz gives nul and is refused, while
    // nullify.exe gives nullify and passes. Without a dot, find returns npos and the whole name is
    // the stem.
    std::string_view stem = name.substr(0, name.find('.'));
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (equals_ignoring_ascii_case(stem, device)) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9 match; COM0 fails the digit range and COM10 the length of
    // four, so both pass as ordinary names.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        auto prefix = stem.substr(0, 3);
        if (equals_ignoring_ascii_case(prefix, "COM") || equals_ignoring_ascii_case(prefix, "LPT")) {
            return true;
        }
    }
    return false;
}

// current.txt of a program as valid UTF-8, trimmed.
std::optional<std::string> read_current_txt(const std::string& id) {
    auto text = platform::read_file(join_path(join_path(apps_folder(), id), "current.txt"));
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::string(trim_unicode_whitespace(*text));
}

}  // namespace

bool is_allowed_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_NAME_LEN) return false;
    for (char c : name) {
        if (!is_name_char(c)) return false;
    }
    // Shuts out . and .. and also keeps version names apart from the dotted .old folder that a
    // same-version reinstall uses.
    if (name.front() == '.') return false;
    // Windows drops a trailing dot, so the name on disk would differ from the one checked.
    if (name.back() == '.') return false;
    return !is_device_name(name);
}

std::string apps_folder() { return join_path(resolve_local_folder(), "Apps"); }

std::optional<std::string> read_installed_version(const std::string& id) {
    auto version = read_current_txt(id);
    // Blank means no known version here, whereas installed_program_executable then looks for the
    // program directly in its id folder.
    if (!version || version->empty()) return std::nullopt;
    return version;
}

std::optional<std::string> installed_program_executable(const std::string& id,
                                                        const std::string& exe) {
    auto version = read_current_txt(id);
    if (!version) return std::nullopt;
    // A blank current.txt leaves the version element out: Apps\<id>\<exe>.
    std::string folder = join_path(apps_folder(), id);
    if (!version->empty()) folder = join_path(folder, *version);
    std::string candidate = join_path(folder, exe);
    if (!is_existing_file(candidate)) return std::nullopt;
    return candidate;
}

bool is_existing_file(const std::string& path) {
    return platform::is_regular_file(path);
}

std::optional<std::string> first_existing_file(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        if (is_existing_file(path)) return path;
    }
    return std::nullopt;
}

bool has_program_file_name(const std::string& path, const std::string& exe) {
    if (path.empty() || platform::is_root_path(path)) return false;
    std::string last = platform::file_name(path);
    if (last.empty() || last == "..") return false;
    return equals_ignoring_ascii_case(utf8_lossy(last), exe);
}

std::vector<std::string> program_candidate_paths(const CatalogueEntry& entry,
                                                 const std::optional<std::string>& launcher_path) {
    const std::string& n = entry.name;
    const std::string& x = entry.exe;
    // The order is the priority, since first_existing_file takes the first hit. Nothing is tested
    // for existence here.
    std::vector<std::string> candidates;

    // Without a known launcher path e stays empty and the places around the launcher are left out;
    // those from the environment are still added.
    std::string e = launcher_path ? parent_path(*launcher_path) : std::string();
    if (!e.empty()) {
        candidates.push_back(join_path(e, x));
        candidates.push_back(join_path(join_path(e, n), x));
        // Development trees beside the launcher; a root folder is skipped, since anyone may
        // create a folder there.
        std::string a = e;
        for (int i = 0; i < 5 && !a.empty(); ++i) {
            if (!platform::is_root_path(a)) {
                candidates.push_back(
                    join_path(join_path(join_path(join_path(a, "morvia"), "target"), "release"), x));
            }
            a = parent_path(a);
        }
        std::string p = parent_path(e);
        if (!p.empty()) candidates.push_back(join_path(join_path(p, n), x));
    }
    if (auto local = platform::get_env("LOCALAPPDATA")) {
        candidates.push_back(join_path(join_path(join_path(*local, "Programs"), n), x));
        candidates.push_back(join_path(join_path(join_path(*local, "Quillmarsh"), n), x));
    }
    if (auto pf = platform::get_env("ProgramFiles")) {
        candidates.push_back(join_path(join_path(join_path(*pf, "Quillmarsh"), n), x));
        candidates.push_back(join_path(join_path(*pf, n), x));
    }
    if (auto pf86 = platform::get_env("ProgramFiles(x86)")) {
        candidates.push_back(join_path(join_path(join_path(*pf86, "Quillmarsh"), n), x));
        candidates.push_back(join_path(join_path(*pf86, n), x));
    }
    return candidates;
}

std::optional<std::string> locate_program_executable(const CatalogueEntry& entry,
                                                     const Settings& settings) {
    // A chosen path that has vanished, or whose file name does not match the entry's exe, is
    // passed over, so an outdated setting falls back to the search instead of failing.
    auto chosen = settings.paths.find(entry.id);
    if (chosen != settings.paths.end() && is_existing_file(chosen->second) &&
        has_program_file_name(chosen->second, entry.exe)) {
        return chosen->second;
    }
    if (auto installed = installed_program_executable(entry.id, entry.exe)) return installed;
    return first_existing_file(program_candidate_paths(entry, platform::current_executable_path()));
}

void write_launcher_path_files() {
    auto own = platform::current_executable_path();
    if (!own) return;
    std::string text = utf8_lossy(*own);
    const std::array<std::pair<const char*, const char*>, 2> places{{
        {"APPDATA", "Quillmarsh"},
        {"USERPROFILE", ".quillmarsh"},
    }};
    // The two places are independent: an unset variable or a folder that cannot be made skips one
    // and leaves the other to be tried.
    for (const auto& [variable, folder_name] : places) {
        auto base = platform::get_env(variable);
        if (!base) continue;
        std::string folder = join_path(*base, folder_name);
        if (!platform::create_directories(folder)) continue;
        (void)platform::write_file(join_path(folder, "launcher_path.txt"), text);
    }
}

}  // namespace quillmarsh
