#pragma once
// Process environment variables, as UTF-8 texts.
#include <optional>
#include <string>

namespace quillmarsh::platform {

// The variable's value, or none when it is unset. An empty value is a value.
std::optional<std::string> get_env(const std::string& name);
// The value when the variable is set and holds valid Unicode (Windows: no lone surrogate; host:
// valid UTF-8); none otherwise. get_env gives the lossy text of such a value instead.
std::optional<std::string> get_env_unicode(const std::string& name);
bool set_env(const std::string& name, const std::string& value);
bool unset_env(const std::string& name);

}  // namespace quillmarsh::platform
