/*
 * Opens web and mail links by starting the desktop's xdg-open with the link as its one argument,
 * provided the link passes the check for its kind.
 */
#include "platform/links.hpp"

#include <string>

#include "platform/process.hpp"

namespace quillmarsh::platform {

namespace {
bool xdg_open(std::string_view link) {
    auto opener = find_system_program("xdg-open");
    if (!opener) return false;
    ProcessOptions options;
    options.program = *opener;
    options.args = {std::string(link)};
    // True means the opener was started, not that it opened the link.
    return spawn_process(options).has_value();
}
}  // namespace

bool open_link(std::string_view url) { return is_openable_link(url) && xdg_open(url); }

bool open_mail_link(std::string_view link) { return is_mail_link(link) && xdg_open(link); }

}  // namespace quillmarsh::platform
