#pragma once
// Protection of small secrets for the current user (the stored sign-in). Only the same user on the
// same computer can undo it.
//
// Windows: the system's data protection for the user scope. Host: an authenticated blob keyed by a
// per-user key file (mode 0600, created on first protect) at $QUILLMARSH_PROTECT_KEY_FILE when set,
// else $XDG_CONFIG_HOME/quillmarsh/protect.key, else ~/.config/quillmarsh/protect.key.
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::platform {

// The protected form of `plain`; none when protection fails or gives no data.
std::optional<std::string> protect_user_data(std::string_view plain);

// The original bytes of a blob made by protect_user_data for this user; none for anything else
// (a plain file, a damaged blob, another user's or another key's blob).
std::optional<std::string> unprotect_user_data(std::string_view blob);

}  // namespace quillmarsh::platform
