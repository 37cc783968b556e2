#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace quillmarsh::platform {

void show_in_file_manager(const std::string& path) {
    auto explorer = find_system_program("explorer");
    if (!explorer) return;
    ProcessOptions options;
    options.program = *explorer;
    options.args = {"/select,", path};
    (void)spawn_process(options);
}

}  // namespace quillmarsh::platform
