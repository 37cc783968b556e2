#include "platform/file_manager.hpp"

#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace quillmarsh::platform {

void show_in_file_manager(const std::string& path) {
    auto opener = find_system_program("xdg-open");
    if (!opener) return;
    ProcessOptions options;
    options.program = *opener;
    options.args = {parent_path(path)};
    (void)spawn_process(options);
}

}  // namespace quillmarsh::platform
