#pragma once
// Handing a link to the system's handler (Windows: ShellExecuteW; host: xdg-open).
#include <string_view>

namespace quillmarsh::platform {

// Whether a link from outside may be opened: it begins with "https://" or "http://", the scheme
// in any case. Anything else (file:, a program path, a custom scheme) could start a program.
bool is_openable_link(std::string_view url);

// Whether a link is a "mailto:" link, the scheme in any case.
bool is_mail_link(std::string_view link);

// Opens an openable link without waiting; false when it is refused or cannot be handed on.
bool open_link(std::string_view url);

// Opens a "mailto:" link (the launcher's own support mail) without waiting; false for any other
// link or when it cannot be handed on.
bool open_mail_link(std::string_view link);

}  // namespace quillmarsh::platform
