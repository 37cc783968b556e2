#pragma once
// Files and folders. Paths are UTF-8 texts in the platform's own form (backslashes on Windows).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quillmarsh::platform {

// An I/O failure. `code` is the operating system's error number (0 for failures of our own,
// which carry only `message`).
struct IoError {
    int code = 0;
    std::string message;
    // Set by run_captured when the process could not be created at all, as opposed to a failure
    // after it had started.
    bool not_started = false;
    // "<system message> (os error N)", or the message alone when there is no code.
    std::string text() const;
};

template <class T>
using IoResult = Expected<T, IoError>;

// The operating system's own "file not found" error (code 2 on both platforms), for a file that a
// search did not find.
IoError not_found_error();

// The folder separator of this platform: '\\' on Windows, '/' on the host.
char path_separator();
// `base` joined with `name`; an empty base gives `name`.
std::string join_path(const std::string& base, const std::string& name);
// Everything before the last separator ("" when there is none).
std::string parent_path(const std::string& path);
// The last element of the path.
std::string file_name(const std::string& path);
// True for a path that names a file-system root ("C:\\", "\\\\server\\share\\", "/").
bool is_root_path(const std::string& path);

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// A file, not a folder, with links followed: a dangling link is no file.
bool is_regular_file(const std::string& path);

IoResult<std::string> read_file(const std::string& path);

struct WriteOptions {
    // Only the current user may read or write the file (Windows: a protected DACL with the user's
    // own access; host: mode 0600). Applies to files this call creates.
    bool owner_only = false;
};

// Creates the file or replaces its whole content in place.
IoResult<void> write_file(const std::string& path, std::string_view bytes, WriteOptions options = {});
// Writes a temporary file in the same folder and then replaces `path` with it, so a reader never
// meets a partly written file and a crash never leaves a torn one.
IoResult<void> write_file_atomic(const std::string& path, std::string_view bytes,
                                 WriteOptions options = {});

// A file opened for reading in pieces, for files too large to hold in memory. Move-only; the file
// is closed when the reader goes.
class FileReader {
public:
    static IoResult<FileReader> open(const std::string& path);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();
    // Reads up to `buffer.size()` bytes; 0 at the end of the file.
    IoResult<std::size_t> read(std::span<char> buffer);

private:
    explicit FileReader(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_ = -1;  // file descriptor or HANDLE
};

// Whether only the current user has access to the file (Windows: every entry of its DACL that
// grants access names the current user or the system itself; host: no permission bits for group
// or others).
bool is_owner_only(const std::string& path);

// A fresh temporary name beside `path` ("<path>.tmp<random hex>"), for write-then-replace.
std::string temporary_sibling_path(const std::string& path);

// Creates the folder and every missing folder above it; an existing folder is success.
IoResult<void> create_directories(const std::string& path);
IoResult<void> remove_file(const std::string& path);
// Renames a file or folder; an existing target file is replaced. On Windows a rename that meets
// errors 5 or 32 (a scanner or indexer holding a fresh file open) is tried again for a short while.
IoResult<void> rename_path(const std::string& from, const std::string& to);

// Whether the file system takes names that differ only in the case of ASCII letters for one name:
// on Windows yes, on the host no, unless a test has said otherwise.
bool names_ignore_case();

// Test seams. `set_names_ignore_case` overrides the answer above (none: the platform's own).
// `fail_renames` makes the calls of rename_path numbered in `failing` (1 = the next call) fail with
// `error`, touching nothing; an empty list ends it.
void set_names_ignore_case(std::optional<bool> value);
void fail_renames(std::vector<int> failing, IoError error);
// The failure the seam holds for this call of rename_path, if any; for the seams' rename_path.
std::optional<IoError> injected_rename_failure();

// Names of the entries of a folder (without "." and "..").
IoResult<std::vector<std::string>> list_directory(const std::string& path);

}  // namespace quillmarsh::platform
