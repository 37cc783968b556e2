#include "platform/env.hpp"

#include <cstdlib>

namespace quillmarsh::platform {

namespace {

std::optional<std::string> raw(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The Windows folder variables are rarely set on the host; the XDG folders stand in for them.
std::optional<std::string> folder_fallback(const std::string& name) {
    const char* xdg = nullptr;
    const char* below_home = nullptr;
    if (name == "APPDATA") {
        xdg = "XDG_CONFIG_HOME";
        below_home = "/.config";
    } else if (name == "LOCALAPPDATA") {
        xdg = "XDG_DATA_HOME";
        below_home = "/.local/share";
    } else if (name == "USERPROFILE") {
        return raw("HOME");
    } else {
        return std::nullopt;
    }
    if (auto value = raw(xdg)) return value;
    if (auto home = raw("HOME")) return *home + below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    if (auto value = raw(name.c_str())) return value;
    return folder_fallback(name);
}

bool set_env(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_env(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

}  // namespace quillmarsh::platform
