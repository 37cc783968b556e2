#pragma once
// Folder listings through FindFirstFileW and FindNextFileW.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/expected.hpp"
#include "platform/listing_fault.hpp"

namespace quillmarsh::platform::win32 {

struct FoundEntry {
    std::wstring name;
    DWORD attributes;  // of the entry itself: a link is not followed
};

// The entries of `folder` (a path for the file functions), without "." and "..". FindNextFileW
// fails both at the end and on an error: only ERROR_NO_MORE_FILES is the end, any other code is
// the listing's error.
inline Expected<std::vector<FoundEntry>, DWORD> find_entries(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return std::vector<FoundEntry>{};
        return unexpected(code);
    }
    std::vector<FoundEntry> entries;
    for (;;) {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back({std::move(name), data.dwFileAttributes});
        // A fault set up by a test fails the read as the system does.
        if (auto fault = listing_fault(entries.size())) {
            SetLastError(static_cast<DWORD>(*fault));
            break;
        }
        if (!FindNextFileW(find, &data)) break;
    }
    DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) return unexpected(code);
    return entries;
}

}  // namespace quillmarsh::platform::win32
