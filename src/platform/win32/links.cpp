#include <windows.h>
#include <shellapi.h>

#include "platform/links.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

bool open_link(std::string_view url) {
    if (!is_openable_link(url)) return false;
    auto result = ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace quillmarsh::platform
