#include "platform/files.hpp"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/win32/find.hpp"
#include "platform/win32/retry.hpp"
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
        // An entry marked as a reparse point but listed with tag 0 goes on to the read by handle
        // below.
        if (data.dwReserved0 != 0) return data.dwReserved0;
    } else if (!(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
               GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // INVALID_FILE_ATTRIBUTES has all bits set, the reparse bit included, so a failed lookup
        // passes the first test and needs the second one to be caught.
        return 0;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link instead of its target, and
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    FILE_ATTRIBUTE_TAG_INFO info{};
    BOOL ok = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(handle);
    return ok ? info.ReparseTag : 0;
}

// Opens `name` in the folder open at `parent` without following a link there. The name is looked
// up in that very folder (an NT relative open), even when the folder has been moved or a link put
// at its old path since; an empty name opens `parent` again. Folders are opened for listing.
Expected<HANDLE, DWORD> open_entry(HANDLE parent, const std::wstring& name, bool folder) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    ACCESS_MASK access = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    ULONG options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
    if (folder) {
        access |= FILE_LIST_DIRECTORY;
        options |= FILE_DIRECTORY_FILE;
    }
    NTSTATUS status = NtCreateFile(&handle, access, &object, &io, nullptr, 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, options,
                                   nullptr, 0);
    if (status < 0) return unexpected(static_cast<DWORD>(RtlNtStatusToDosError(status)));
    return handle;
}

// The entries of the folder open at `folder`, read through that handle.
Expected<std::vector<win32::FoundEntry>, DWORD> list_open_folder(HANDLE folder) {
    std::vector<win32::FoundEntry> entries;
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // aligned as the records need
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
    for (;;) {
        BOOL ok = FALSE;
        // A fault set up by a test fails the read as the system does.
        if (auto fault = listing_fault(entries.size())) {
            SetLastError(static_cast<DWORD>(*fault));
        } else {
            ok = GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes);
        }
        if (!ok) {
            DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return entries;
            // A folder without even "." and ".." (a volume's root, some file systems) answers the
            // first query with "no such file" when it is empty, as FindFirstFileW does.
            if (code == ERROR_FILE_NOT_FOUND && kind == FileFullDirectoryRestartInfo) return entries;
            return unexpected(code);
        }
        kind = FileFullDirectoryInfo;
        auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// FileDispositionInfoEx (21) and its flags; the headers show them only for newer _WIN32_WINNT.
constexpr auto DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DISPOSITION_DELETE = 0x1, DISPOSITION_POSIX = 0x2, DISPOSITION_IGNORE_READ_ONLY = 0x10;

// Asks for the delete of the open entry (done when its handle closes). POSIX semantics take the
// name away at once even while a scanner holds the file, so its folder can go next (Windows 10
// 1709 and later, as DeleteFileW does); elsewhere the plain request, with a read-only attribute
// cleared first. False with the thread's last error when refused.
bool request_delete(HANDLE entry, DWORD attributes) {
    DWORD flags = DISPOSITION_DELETE | DISPOSITION_POSIX | DISPOSITION_IGNORE_READ_ONLY;
    if (SetFileInformationByHandle(entry, DISPOSITION_INFO_EX, &flags, sizeof flags)) return true;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    if (GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    constexpr DWORD settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & settable) ? (attributes & settable) : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) &&
           SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes the open entry; `listing` is a handle of the same folder opened for listing, if it is one.
// Without POSIX semantics a file that a scanner holds open with FILE_SHARE_DELETE keeps its name
// until the scanner lets go, and its folder is "not empty" until then: the folder is asked again,
// for as long as a rename is tried, once its listing is empty (wine takes a second request while
// the folder is still full, and then keeps the folder).
IoResult<void> delete_open_entry(HANDLE entry, DWORD attributes, HANDLE listing = nullptr) {
    bool refused = false;
    auto attempt = [&] {
        if (refused && listing) {
            auto left = list_open_folder(listing);
            if (left && !left->empty()) {
                SetLastError(ERROR_DIR_NOT_EMPTY);
                return false;
            }
        }
        refused = !request_delete(entry, attributes);
        return !refused;
    };
    if (win32::retry_while_held(attempt, [](DWORD code) { return code == ERROR_DIR_NOT_EMPTY; })) return {};
    return unexpected(last_error());
}

// Deletes the open entry and, when it is a real folder (no reparse point: a symbolic link, a
// junction or any other kind is deleted itself, never entered), everything in it, each entry
// opened relative to its folder. `listable`: the handle was opened for listing.
IoResult<void> remove_open_entry(HANDLE entry, bool listable) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) return unexpected(last_error());
    const bool folder =
        (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (folder) {
        // A file when it was listed, a folder by now: opened again, for listing.
        HANDLE listing = entry;
        if (!listable) {
            auto again = open_entry(entry, L"", true);
            if (!again) return unexpected(os_error(again.error()));
            listing = *again;
        }
        auto entries = list_open_folder(listing);
        IoResult<void> removed;
        if (!entries) removed = unexpected(os_error(entries.error()));
        for (std::size_t i = 0; removed && entries && i < entries->size(); ++i) {
            const auto& child = (*entries)[i];
            bool child_folder = (child.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                !(child.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
            auto opened = open_entry(listing, child.name, child_folder);
            // A folder when it was listed, something else by now.
            if (!opened && child_folder && opened.error() == ERROR_DIRECTORY) {
                child_folder = false;
                opened = open_entry(listing, child.name, false);
            }
            if (!opened) {
                if (!is_missing(opened.error())) removed = unexpected(os_error(opened.error()));
                continue;
            }
            removed = remove_open_entry(*opened, child_folder);
            CloseHandle(*opened);
        }
        if (removed) removed = delete_open_entry(entry, tag.FileAttributes, listing);
        if (listing != entry) CloseHandle(listing);
        return removed;
    }
    return delete_open_entry(entry, tag.FileAttributes);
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
    // Marks where the text begins, at byte 16; the buffer is allocated longer to hold both names.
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
        // WriteFile takes a 32-bit count, so longer data goes out in pieces of at most 1 GiB: 2.5
        // GiB takes at least three calls.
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
    // Cleared before the close is tried, so a second call does nothing even when the first one
    // failed. The value -1 is INVALID_HANDLE_VALUE as an integer.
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
    // The entry itself, never what a link at the top leads to.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (is_missing(code)) return {};
        return unexpected(os_error(code));
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    HANDLE top = CreateFileW(wide.c_str(),
                             DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                 (folder ? FILE_LIST_DIRECTORY : 0),
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (top == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (is_missing(code)) return {};
        return unexpected(os_error(code));
    }
    auto removed = remove_open_entry(top, folder);
    CloseHandle(top);
    return removed;
}

IoResult<void> link_tree(const std::string& from, const std::string& to) {
    std::wstring wide_from = win32::file_path(from, true);
    std::wstring wide_to = win32::file_path(to, true);
    if (!CreateDirectoryW(wide_to.c_str(), nullptr)) return unexpected(last_error());
    auto entries = win32::find_entries(wide_from);
    if (!entries) return unexpected(os_error(entries.error()));
    for (const auto& [name, attributes] : *entries) {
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
