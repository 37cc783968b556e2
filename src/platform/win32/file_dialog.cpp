/*
 * Shows the system's open-file dialog and returns the chosen path. The call blocks until the user
 * is done.
 */
#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "platform/file_dialog.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

std::optional<std::string> choose_existing_file(std::string_view title, std::string_view filter_name,
                                                std::string_view extension) {
    // The filter is pairs of zero-ended texts, ended by one more zero.
    std::wstring filter = win32::widen(filter_name);
    filter.push_back(L'\0');
    filter += L"*." + win32::widen(extension);
    // With the name "Text" and the extension "txt" the filter holds Text, zero, *.txt, zero, zero.
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    std::wstring caption = win32::widen(title);
    // All zeros, so the dialog starts without a suggested name; the same buffer receives the
    // chosen path.
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = caption.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // Cancelling and a failing dialog both return 0, so both give none.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return win32::narrow(file.data());
}

}  // namespace quillmarsh::platform
