#include "platform/fs.hpp"

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system.hpp"
#include "platform/win32/find.hpp"
#include "platform/win32/retry.hpp"
#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

IoError os_error(DWORD code) { return IoError{static_cast<int>(code), win32::system_message(code)}; }
IoError last_error() { return os_error(GetLastError()); }

// Describes the entry itself, so for a link it gives the link's attributes. The result is
// INVALID_FILE_ATTRIBUTES when the lookup fails.
DWORD attributes(const std::string& path) { return GetFileAttributesW(win32::file_path(path).c_str()); }

// A security descriptor that gives the current user, and nobody else, full access.
struct OwnerOnly {
    // Stays null when any step of the constructor fails, which is what ok() reports. `attributes`
    // points at this memory, so the object must live until the file has been created.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        // This first call is expected to fail; it only reports the size that the second call
        // needs.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        auto buffer = std::make_unique<unsigned char[]>(size ? size : 1);
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
            // D:P is an access list that takes over no entries from the parent folder, and its one
            // entry allows (A) full file access (FA) to the user's SID.
            std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
            LocalFree(sid);
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr)) {
                attributes.lpSecurityDescriptor = descriptor;
            }
        }
        CloseHandle(token);
    }
    ~OwnerOnly() {
        if (descriptor) LocalFree(descriptor);
    }
    bool ok() const { return descriptor != nullptr; }
};

IoResult<void> write_handle(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // The count is a 32-bit value, so long data is written in pieces of at most 1 GiB; a short
        // write goes on from where it stopped.
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return unexpected(last_error());
        bytes.remove_prefix(written);
    }
    return {};
}

// Opens `path` for writing, made owner-only when this call creates it. `extra_access` adds to
// GENERIC_WRITE (DELETE for a file that is renamed by its handle).
IoResult<HANDLE> open_for_writing(const std::wstring& path, DWORD disposition, DWORD attributes,
                                  DWORD extra_access, WriteOptions options) {
    OwnerOnly owner;
    // Stops before the file is created, so it never comes into being with wider access than asked
    // for.
    if (options.owner_only && !owner.ok()) return unexpected(last_error());
    // The share mode 0 keeps other programs from opening the file while it is being written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | extra_access, 0,
                              options.owner_only ? &owner.attributes : nullptr, disposition,
                              attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unexpected(last_error());
    return file;
}

// FileRenameInfoEx (22); the headers show it only for newer values of _WIN32_WINNT.
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Replaces `target` with the open file, by its handle. POSIX semantics let the replace succeed
// while readers hold the target open (with FILE_SHARE_DELETE), which MoveFileExW refuses with
// errors 5 or 32. Windows 10 1607 and later; false where it is refused.
bool replace_by_handle(HANDLE file, const std::wstring& path) {
    // The name is taken as a full path; a relative one would be read against a folder of the
    // system's choosing.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring target(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, target.data(), nullptr);
    // The sizing call counts the ending zero and this one does not: for C:\a they give 5 and 4. A
    // result that is not smaller than the buffer means that the full path has grown in between.
    if (n == 0 || n >= target.size()) return false;
    target.resize(n);
    std::size_t name_bytes = target.size() * sizeof(wchar_t);
    // The name follows the fixed part in the same block, which is zero-filled, so the name is also
    // followed by a zero.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes, 0);
    auto info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    // In bytes, without the ending zero: 8 for C:\a.
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    return SetFileInformationByHandle(file, RENAME_INFO_EX, info,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
}

// MoveFileExW, tried again for a short while when a reader or a scanner holds the source or the
// target open without FILE_SHARE_DELETE.
bool move_replacing(const std::wstring& from, const std::wstring& to) {
    return win32::retry_while_held(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; },
        [](DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; });
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

}  // namespace

IoError not_found_error() { return os_error(ERROR_FILE_NOT_FOUND); }

char path_separator() { return '\\'; }

// Works on the text alone and does not touch the disk. Separators at the end are cut first, so
// "C:\" is compared as "C:"; the last character is kept, so "\" remains a root.
bool is_root_path(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && is_sep(p.back())) p.pop_back();
    if (p.empty()) return false;
    // Long-path forms: "\\?\C:\" and "\\?\UNC\server\share" name the same roots as "C:\" and
    // "\\server\share".
    if (p.rfind("\\\\?\\", 0) == 0) {
        p = p.substr(4);
        if (p.size() >= 4 && (p[0] == 'U' || p[0] == 'u') && (p[1] == 'N' || p[1] == 'n') &&
            (p[2] == 'C' || p[2] == 'c') && is_sep(p[3])) {
            // Turns "UNC\server\share" into "\\server\share", so that the server test below covers
            // both forms.
            p = "\\\\" + p.substr(4);
        }
    }
    if (p.size() == 2 && p[1] == ':') return true;                 // "C:"
    if (p.size() == 1 && is_sep(p[0])) return true;                // "\"
    if (p.size() > 2 && is_sep(p[0]) && is_sep(p[1])) {           // "\\server\share"
        std::size_t seps = 0;
        // Counts the separators after the leading two: "\\server\share" has one and is a root,
        // "\\server\share\dir" has two and is not.
        for (std::size_t i = 2; i < p.size(); ++i) seps += is_sep(p[i]) ? 1 : 0;
        return seps <= 1;
    }
    return false;
}

// A link counts as existing even when its target is gone.
bool path_exists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

// The attributes of what the path leads to. GetFileAttributesW describes a link itself; opening
// it reaches its target, so a dangling link has none. Backup semantics let the open take folders.
static std::optional<DWORD> followed_attributes(const std::string& path) {
    HANDLE file = CreateFileW(win32::file_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return info.dwFileAttributes;
}

bool is_directory(const std::string& path) {
    auto a = followed_attributes(path);
    return a && (*a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular_file(const std::string& path) {
    auto a = followed_attributes(path);
    return a && !(*a & FILE_ATTRIBUTE_DIRECTORY);
}

IoResult<std::string> read_file(const std::string& path) {
    HANDLE file = CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unexpected(last_error());
    // Read straight into the text, sized by the file's size (one more byte shows the end), so a
    // large file (a font of the system's) is neither copied nor grown piece by piece.
    std::string out;
    std::size_t used = 0;
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
                       static_cast<std::uint64_t>(size.QuadPart) < SIZE_MAX / 2;
    out.resize(known ? static_cast<std::size_t>(size.QuadPart) + 1 : 65536);
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - used, 1u << 30));
        if (!ReadFile(file, out.data() + used, want, &n, nullptr)) {
            IoError e = last_error();
            CloseHandle(file);
            return unexpected(e);
        }
        if (n == 0) break;
        used += n;
    }
    CloseHandle(file);
    out.resize(used);
    return out;
}

IoResult<void> write_file(const std::string& path, std::string_view bytes, WriteOptions options) {
    std::wstring wpath = win32::file_path(path);
    // CREATE_ALWAYS refuses (error 5) to replace a hidden or system file unless the call names
    // the same attributes, so they are kept.
    DWORD existing = GetFileAttributesW(wpath.c_str());
    DWORD kept = existing == INVALID_FILE_ATTRIBUTES
                     ? 0
                     : existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    auto file = open_for_writing(wpath, CREATE_ALWAYS, kept ? kept : FILE_ATTRIBUTE_NORMAL, 0, options);
    if (!file) return unexpected(file.error());
    auto written = write_handle(*file, bytes);
    CloseHandle(*file);
    return written;
}

IoResult<void> write_file_atomic(const std::string& path, std::string_view bytes,
                                 WriteOptions options) {
    std::wstring wtmp = win32::file_path(temporary_sibling_path(path));
    std::wstring wpath = win32::file_path(path);
    auto file = open_for_writing(wtmp, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, DELETE, options);
    if (!file) return unexpected(file.error());
    auto written = write_handle(*file, bytes);
    if (written && !FlushFileBuffers(*file)) written = unexpected(last_error());
    bool replaced = written && replace_by_handle(*file, wpath);
    CloseHandle(*file);
    if (written && !replaced && !move_replacing(wtmp, wpath)) written = unexpected(last_error());
    if (!written) DeleteFileW(wtmp.c_str());
    return written;
}

IoResult<FileReader> FileReader::open(const std::string& path) {
    HANDLE file = CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unexpected(last_error());
    return FileReader(reinterpret_cast<std::intptr_t>(file));
}

void FileReader::close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Makes a repeated close harmless.
    handle_ = -1;
}

// One call may return fewer bytes than the buffer holds, and 0 means the end of the file, so
// callers read in a loop.
IoResult<std::size_t> FileReader::read(std::span<char> buffer) {
    DWORD chunk = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), chunk, &n, nullptr)) {
        return unexpected(last_error());
    }
    return static_cast<std::size_t>(n);
}

// True when each entry that allows access names the current user or the local system account. An
// empty list also gives true, as it allows nobody; a failed lookup gives false.
bool is_owner_only(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(win32::widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool result = false;
    HANDLE token = nullptr;
    // No DACL at all means access for everyone.
    if (dacl && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        auto buffer = std::make_unique<unsigned char[]>(size ? size : 1);
        SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
        PSID system = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
            AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                     &system)) {
            PSID user = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
            result = true;
            for (DWORD i = 0; i < dacl->AceCount && result; ++i) {
                void* ace = nullptr;
                if (!GetAce(dacl, i, &ace)) {
                    result = false;
                    break;
                }
                BYTE type = static_cast<ACE_HEADER*>(ace)->AceType;
                // A denying entry only takes access away, so it cannot break the rule.
                if (type == ACCESS_DENIED_ACE_TYPE) continue;
                PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
                // Entries of any other type give false, because their layout may differ and the
                // SID is compared only for plain allowing ones.
                result = type == ACCESS_ALLOWED_ACE_TYPE && (EqualSid(sid, user) || EqualSid(sid, system));
            }
            FreeSid(system);
        }
        CloseHandle(token);
    }
    // `dacl` points into this block, so it is freed only after the loop and `dacl` is not freed
    // separately.
    LocalFree(descriptor);
    return result;
}

// Works from the top down: the call goes up to a folder that exists or to a root, and the missing
// ones are created on the way back.
IoResult<void> create_directories(const std::string& path) {
    if (path.empty() || is_directory(path) || is_root_path(path)) return {};
    std::string parent = parent_path(path);
    // A path that is its own parent would otherwise make the recursion endless.
    if (!parent.empty() && parent != path) {
        auto made = create_directories(parent);
        if (!made) return made;
    }
    if (!CreateDirectoryW(win32::file_path(path).c_str(), nullptr)) {
        DWORD code = GetLastError();
        // Another thread or program may have created the folder since the first check, which is
        // fine; a file of that name is still an error.
        if (!(code == ERROR_ALREADY_EXISTS && is_directory(path))) return unexpected(os_error(code));
    }
    return {};
}

// A missing file is an error here.
IoResult<void> remove_file(const std::string& path) {
    if (!DeleteFileW(win32::file_path(path).c_str())) return unexpected(last_error());
    return {};
}

IoResult<void> rename_path(const std::string& from, const std::string& to) {
    if (auto failure = injected_rename_failure()) return unexpected(std::move(*failure));
    if (!move_replacing(win32::file_path(from), win32::file_path(to))) return unexpected(last_error());
    return {};
}

IoResult<std::vector<std::string>> list_directory(const std::string& path) {
    auto entries = win32::find_entries(win32::file_path(path));
    if (!entries) return unexpected(os_error(entries.error()));
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(win32::narrow(entry.name));
    return names;
}

}  // namespace quillmarsh::platform
