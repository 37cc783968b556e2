#pragma once
// UTF-8 <-> UTF-16 conversion for the wide-character Windows API.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::platform::win32 {

inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Lone surrogates become U+FFFD.
inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// None when the text holds a lone surrogate, that is, when it is not valid Unicode.
inline std::optional<std::string> narrow_strict(std::wstring_view text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n, nullptr, nullptr);
    return out;
}

// A path for the file functions. Without the "\\?\" prefix they refuse a path of MAX_PATH
// characters or more (a folder 248 or more), which a deep package reaches easily: such a path,
// or any when `always`, becomes its full path with the prefix (which also turns off the parsing of
// "." and "/", so the full path is made first).
inline std::wstring file_path(std::string_view path, bool always = false) {
    std::wstring wide = widen(path);
    if ((!always && wide.size() < 248) || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return wide;
    }
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return wide;
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    return wide;
}

// The system's message for an error code, without the trailing line break.
std::string system_message(DWORD code);

}  // namespace quillmarsh::platform::win32
