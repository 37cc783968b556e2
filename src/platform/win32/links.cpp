/*
 * Hands a link to the Windows shell after is_openable_link or is_mail_link has accepted it.
 * ShellExecuteW reports success with a value above 32, so smaller values become false.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/links.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {
bool shell_open(std::string_view link) {
    auto result = ShellExecuteW(nullptr, L"open", win32::widen(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}
}  // namespace

bool open_link(std::string_view url) { return is_openable_link(url) && shell_open(url); }

bool open_mail_link(std::string_view link) { return is_mail_link(link) && shell_open(link); }

}  // namespace quillmarsh::platform
