#include "platform/file_manager.hpp"

#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace quillmarsh::platform {

void run_file_manager_with(const std::string& program, const std::vector<std::string>& args) {
    if (args.empty()) return;
    std::string folder = args.size() >= 2 && args[0] == "/select," ? parent_path(args[1]) : args.back();
    ProcessOptions options;
    options.program = program;
    options.args = {folder};
    (void)spawn_process(options);
}

void run_file_manager(const std::vector<std::string>& args) {
    if (auto opener = find_system_program("xdg-open")) run_file_manager_with(*opener, args);
}

void show_in_file_manager(const std::string& path) { run_file_manager({"/select,", path}); }

}  // namespace quillmarsh::platform
