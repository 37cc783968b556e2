#pragma once
// The install tree under the local folder, the rule for names from the service, the search for a
// program's executable and launcher_path.txt.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/catalogue.hpp"
#include "main/settings.hpp"

namespace quillmarsh {

inline constexpr std::size_t MAX_NAME_LEN = 39;

// Whether a name from the service may become part of a path: 1 to 39 bytes of ASCII letters,
// digits, "-", "." and "_", not beginning with "."; also not ending in "." and not a name
// Windows reserves for a device (CON, NUL, COM1, ... with or without an extension).
bool is_allowed_name(std::string_view name);

// L\Apps with L the local folder.
std::string apps_folder();

// The trimmed content of Apps\<id>\current.txt; none when missing, not UTF-8 or blank.
std::optional<std::string> read_installed_version(const std::string& id);

// Apps\<id>\<trimmed current.txt>\<exe> when that is a file.
std::optional<std::string> installed_program_executable(const std::string& id,
                                                        const std::string& exe);

// Whether the path leads (links followed) to an existing entry that is not a folder.
bool is_existing_file(const std::string& path);

// The first of the paths that is a file.
std::optional<std::string> first_existing_file(const std::vector<std::string>& paths);

// Whether the last element of the path equals `exe`, ignoring the case of ASCII letters.
bool has_program_file_name(const std::string& path, const std::string& exe);

// The fixed candidate paths of the search after the chosen file and the installed version, for a
// launcher whose executable is at `launcher_path`.
std::vector<std::string> program_candidate_paths(const CatalogueEntry& entry,
                                                 const std::optional<std::string>& launcher_path);

// The executable to start: the user's chosen file, the installed version, then the candidates.
std::optional<std::string> locate_program_executable(const CatalogueEntry& entry,
                                                     const Settings& settings);

// Publishes the launcher's own path in %APPDATA%\Quillmarsh and %USERPROFILE%\.quillmarsh.
void write_launcher_path_files();

}  // namespace quillmarsh
