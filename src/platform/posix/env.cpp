/*
 * Reads, checks and changes the process environment. get_env tries the real variable first and
 * then a host folder for three Windows names; get_env_unicode checks the result of get_env, so it
 * sees the same fallbacks.
 */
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
    // With HOME "/home/u" and XDG_CONFIG_HOME unset, APPDATA gives "/home/u/.config".
    if (auto value = raw(xdg)) return value;
    if (auto home = raw("HOME")) return *home + below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    if (auto value = raw(name.c_str())) return value;
    return folder_fallback(name);
}

std::optional<std::string> get_env_unicode(const std::string& name) {
    auto value = get_env(name);
    if (!value) return std::nullopt;
    // Environment values are bytes here: accept only well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    const auto* p = reinterpret_cast<const unsigned char*>(value->data());
    const auto* end = p + value->size();
    while (p < end) {
        unsigned c = *p++;
        if (c < 0x80) continue;
        // How many continuation bytes the lead byte announces. 0x80 to 0xBF cannot lead, and 0xC0
        // and 0xC1 could only start overlong forms, so these give -1.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        // The length check keeps the loop below from reading past the value.
        if (more < 0 || c > 0xF4 || end - p < more) return std::nullopt;
        // Keeps the lead byte's payload bits. For E2 82 AC, `more` is 2 and the mask 0x0F leaves
        // 2; the next bytes turn that into 0x82 and then 0x20AC.
        unsigned cp = c & (0x3F >> more);
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Two-byte forms need no test here: leads below 0xC2 are already refused.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return std::nullopt;
        }
    }
    return value;
}

bool set_env(const std::string& name, const std::string& value) {
    // The 1 makes setenv replace an existing value.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_env(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

}  // namespace quillmarsh::platform
