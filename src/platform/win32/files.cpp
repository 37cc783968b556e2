#include "platform/files.hpp"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

IoError os_error(DWORD code) { return IoError{static_cast<int>(code), win32::system_message(code)}; }
IoError last_error() { return os_error(GetLastError()); }

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The reparse tag of a path that is a reparse point, read without following it; 0 otherwise.
// FindFirstFileW describes the entry itself (dwReserved0 holds the tag of a reparse point).
DWORD reparse_tag(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
        if (data.dwReserved0 != 0) return data.dwReserved0;
    } else if (!(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
               GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    FILE_ATTRIBUTE_TAG_INFO info{};
    BOOL ok = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(handle);
    return ok ? info.ReparseTag : 0;
}

// A read-only file or folder cannot be deleted until the attribute is cleared.
void clear_read_only(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
}

IoResult<void> remove_entry(const std::wstring& path, DWORD attributes) {
    clear_read_only(path, attributes);
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A reparse point (symbolic link, junction or any other kind) is never entered: RemoveDirectoryW
    // and DeleteFileW on it remove the link itself, not what it points to.
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND) return unexpected(os_error(code));
        } else {
            std::vector<std::pair<std::wstring, DWORD>> entries;
            do {
                std::wstring name = data.cFileName;
                if (name != L"." && name != L"..") entries.emplace_back(path + L"\\" + name, data.dwFileAttributes);
            } while (FindNextFileW(find, &data));
            DWORD code = GetLastError();
            FindClose(find);
            if (code != ERROR_NO_MORE_FILES) return unexpected(os_error(code));
            for (const auto& [child, child_attributes] : entries) {
                auto removed = remove_entry(child, child_attributes);
                if (!removed) return removed;
            }
        }
    }
    BOOL ok = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!ok && !is_missing(GetLastError())) return unexpected(last_error());
    return {};
}

// The mount-point reparse data of a junction (the layout of the documented REPARSE_DATA_BUFFER).
struct MountPointBuffer {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    wchar_t path[1];
};

}  // namespace

IoResult<FileWriter> FileWriter::create(const std::string& path) {
    HANDLE file = CreateFileW(win32::file_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unexpected(last_error());
    return FileWriter(reinterpret_cast<std::intptr_t>(file));
}

IoResult<void> FileWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr)) {
            return unexpected(last_error());
        }
        bytes.remove_prefix(written);
    }
    return {};
}

IoResult<void> FileWriter::flush() {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return unexpected(last_error());
    return {};
}

IoResult<void> flush_directory(const std::string&) { return {}; }

std::optional<FileIdentity> file_identity(const std::string& path) {
    // No access asked for, so a file that another handle holds without sharing still answers.
    HANDLE file = CreateFileW(win32::file_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

IoResult<void> FileWriter::close() {
    if (handle_ == -1) return {};
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!CloseHandle(file)) return unexpected(last_error());
    return {};
}

IoResult<std::uint64_t> file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(win32::file_path(path).c_str(), GetFileExInfoStandard, &data)) {
        return unexpected(last_error());
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

LinkKind link_kind(const std::string& path) {
    std::wstring wide = win32::file_path(path);
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    DWORD tag = reparse_tag(wide);
    if (tag == IO_REPARSE_TAG_SYMLINK) return LinkKind::SymbolicLink;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) return LinkKind::Junction;
    return LinkKind::None;
}

IoResult<void> remove_tree(const std::string& path) {
    // The prefixed form from the top, so that no path below it is too long.
    std::wstring wide = win32::file_path(path, true);
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    // The entry's own attributes (FindFirstFileW never follows a link), as the folder walk sees them.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        attributes = data.dwFileAttributes;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (is_missing(code)) return {};
        return unexpected(os_error(code));
    }
    return remove_entry(wide, attributes);
}

IoResult<void> link_tree(const std::string& from, const std::string& to) {
    std::wstring wide_from = win32::file_path(from, true);
    std::wstring wide_to = win32::file_path(to, true);
    if (!CreateDirectoryW(wide_to.c_str(), nullptr)) return unexpected(last_error());
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((wide_from + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return unexpected(last_error());
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.emplace_back(name, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& [name, attributes] : entries) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        std::wstring source = wide_from + L"\\" + name;
        std::wstring target = wide_to + L"\\" + name;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (auto made = link_tree(win32::narrow(source), win32::narrow(target)); !made) return made;
        } else if (!CreateHardLinkW(target.c_str(), source.c_str(), nullptr) &&
                   !CopyFileW(source.c_str(), target.c_str(), TRUE)) {
            return unexpected(last_error());
        }
    }
    return {};
}

IoResult<void> create_symbolic_link(const std::string& target, const std::string& link, bool directory) {
    DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* allow unprivileged create */;
    if (!CreateSymbolicLinkW(win32::file_path(link).c_str(), win32::widen(target).c_str(), flags)) {
        return unexpected(last_error());
    }
    return {};
}

IoResult<void> create_junction(const std::string& target, const std::string& link) {
    std::wstring wide_link = win32::file_path(link);
    wchar_t full[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(win32::widen(target).c_str(), MAX_PATH * 4, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return unexpected(last_error());
    std::wstring substitute = L"\\??\\" + std::wstring(full, n);
    std::wstring print(full, n);
    if (!CreateDirectoryW(wide_link.c_str(), nullptr)) return unexpected(last_error());
    HANDLE dir = CreateFileW(wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        IoError e = last_error();
        RemoveDirectoryW(wide_link.c_str());
        return unexpected(e);
    }
    std::size_t path_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(offsetof(MountPointBuffer, path) + path_bytes);
    auto* data = reinterpret_cast<MountPointBuffer*>(buffer.data());
    data->tag = IO_REPARSE_TAG_MOUNT_POINT;
    data->data_length = static_cast<WORD>(8 + path_bytes);
    data->substitute_offset = 0;
    data->substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data->print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    data->print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(data->path, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(data->path + substitute.size() + 1, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                              0, &returned, nullptr);
    IoError e = ok ? IoError{} : last_error();
    CloseHandle(dir);
    if (!ok) {
        RemoveDirectoryW(wide_link.c_str());
        return unexpected(e);
    }
    return {};
}

}  // namespace quillmarsh::platform
