/*
 * Reads and changes this process's environment variables, keeping a variable that is unset apart
 * from one that is empty.
 */
#include "platform/env.hpp"

#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

std::optional<std::wstring> get_wide(const std::string& name) {
    std::wstring wname = win32::widen(name);
    // A result of 0 can mean an empty value or a missing variable, and only the last error tells
    // which. Clearing it first keeps an older error from being taken for this call's.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    // The sizing call counts the ending zero and the second call does not: "abc" gives 4, then 3.
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(got);
    return value;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    auto value = get_wide(name);
    if (!value) return std::nullopt;
    return win32::narrow(*value);
}

std::optional<std::string> get_env_unicode(const std::string& name) {
    auto value = get_wide(name);
    if (!value) return std::nullopt;
    return win32::narrow_strict(*value);
}

bool set_env(const std::string& name, const std::string& value) {
    return SetEnvironmentVariableW(win32::widen(name).c_str(), win32::widen(value).c_str()) != 0;
}

bool unset_env(const std::string& name) {
    return SetEnvironmentVariableW(win32::widen(name).c_str(), nullptr) != 0;
}

}  // namespace quillmarsh::platform
