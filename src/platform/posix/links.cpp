#include "platform/links.hpp"

#include <string>

#include "platform/process.hpp"

namespace quillmarsh::platform {

bool open_link(std::string_view url) {
    if (!is_openable_link(url)) return false;
    auto opener = find_system_program("xdg-open");
    if (!opener) return false;
    ProcessOptions options;
    options.program = *opener;
    options.args = {std::string(url)};
    return spawn_process(options).has_value();
}

}  // namespace quillmarsh::platform
