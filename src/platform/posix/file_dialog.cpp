/*
 * Runs zenity and takes the chosen path from its standard output. A missing program, a failed run,
 * a non-zero exit code and empty output all end as none.
 */
#include "platform/file_dialog.hpp"

#include "platform/process.hpp"

namespace quillmarsh::platform {

std::optional<std::string> choose_existing_file(std::string_view title, std::string_view filter_name,
                                                std::string_view extension) {
    auto zenity = find_system_program("zenity");
    if (!zenity) return std::nullopt;
    ProcessOptions options;
    options.program = *zenity;
    // The filter is name, bar, pattern: "Programs" and "exe" give "Programs | *.exe".
    options.args = {"--file-selection", "--title=" + std::string(title),
                    "--file-filter=" + std::string(filter_name) + " | *." + std::string(extension)};
    auto run = run_captured(options, "");
    if (!run || run->exit_code != 0) return std::nullopt;
    // The line end after the path is not part of it.
    std::string path = run->stdout_bytes;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace quillmarsh::platform
