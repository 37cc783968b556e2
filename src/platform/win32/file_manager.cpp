#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace quillmarsh::platform {

void run_file_manager_with(const std::string& program, const std::vector<std::string>& args) {
    // explorer reads its command line by its own rules and splits it at commas, so a path like
    // D:\a,b\prog.exe must be quoted; Windows paths hold no quote. "/select," takes the path
    // straight after its comma.
    std::vector<std::string> line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "/select," && i + 1 < args.size()) {
            line.push_back("/select,\"" + args[++i] + "\"");
        } else if (args[i].starts_with('/')) {
            line.push_back(args[i]);
        } else {
            line.push_back("\"" + args[i] + "\"");
        }
    }
    ProcessOptions options;
    options.program = program;
    options.args = std::move(line);
    options.verbatim_args = true;
    (void)spawn_process(options);  // the handles close with the returned object
}

void run_file_manager(const std::vector<std::string>& args) {
    if (auto explorer = find_system_program("explorer")) run_file_manager_with(*explorer, args);
}

void show_in_file_manager(const std::string& path) { run_file_manager({"/select,", path}); }

}  // namespace quillmarsh::platform
