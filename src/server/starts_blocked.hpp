#pragma once
// The reason why the start of programs is refused, set from the control document.
#include <optional>
#include <string>

namespace quillmarsh {

// A copy of the current reason; none when starts are allowed.
std::optional<std::string> read_starts_blocked_reason();
// Replaces the reason; none allows starts again.
void set_starts_blocked_reason(std::optional<std::string> reason);

}  // namespace quillmarsh
