/*
 * Starts Explorer without waiting for it; when it cannot be found or started, nothing happens and
 * the caller is not told.
 */
#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace quillmarsh::platform {

void run_file_manager(const std::vector<std::string>& args) {
    auto explorer = find_system_program("explorer");
    if (!explorer) return;
    ProcessOptions options;
    options.program = *explorer;
    options.args = args;
    (void)spawn_process(options);  // the handles close with the returned object
}

void show_in_file_manager(const std::string& path) { run_file_manager({"/select,", path}); }

}  // namespace quillmarsh::platform
