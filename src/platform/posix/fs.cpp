#include "platform/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.hpp"
#include "platform/posix/listing.hpp"
#include "platform/posix/os_error.hpp"

namespace quillmarsh::platform {

namespace {

// Success means that every byte was accepted; short writes continue with the rest.
IoResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

IoError not_found_error() { return os_error(ENOENT); }

char path_separator() { return '/'; }

// "/" and "//" are roots, "" is not.
bool is_root_path(const std::string& path) {
    return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// stat follows links, so a dangling link counts as missing.
bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

IoResult<std::string> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(last_error());
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return unexpected(os_error(EISDIR));
    }
    // Read straight into the text, sized by the file's size (one more byte shows the end), so a
    // large file (a font of the system's) is neither copied nor grown piece by piece.
    std::string out;
    std::size_t used = 0;
    out.resize(known && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            IoError e = last_error();
            ::close(fd);
            return unexpected(e);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(used);
    return out;
}

IoResult<void> write_file(const std::string& path, std::string_view bytes, WriteOptions options) {
    // The umask still removes bits: 0666 under a umask of 022 creates a file with 0644.
    mode_t mode = options.owner_only ? 0600 : 0666;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return unexpected(last_error());
    auto written = write_all(fd, bytes);
    // The file is closed in either case, but a close error counts only when the writing succeeded,
    // so the first failure is the one reported.
    if (::close(fd) != 0 && written) return unexpected(last_error());
    return written;
}

IoResult<void> write_file_atomic(const std::string& path, std::string_view bytes,
                                 WriteOptions options) {
    std::string tmp = temporary_sibling_path(path);
    mode_t mode = options.owner_only ? 0600 : 0666;
    // O_EXCL refuses an existing name, so the file is new and `mode` applies to it. After the
    // rename, `path` has this file's permissions, not those of the file it replaces.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return unexpected(last_error());
    auto written = write_all(fd, bytes);
    // The data has to reach the disk before the rename; otherwise a crash could leave `path`
    // naming an incomplete file.
    if (written && ::fsync(fd) != 0) written = unexpected(last_error());
    if (::close(fd) != 0 && written) written = unexpected(last_error());
    // rename replaces the name in one step. If `path` is a symbolic link, the link is replaced,
    // not its target.
    if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = unexpected(last_error());
    // After any failure above, `path` still has its old content and only the temporary file is
    // removed.
    if (!written) ::unlink(tmp.c_str());
    return written;
}

IoResult<FileReader> FileReader::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(last_error());
    return FileReader(fd);
}

// The -1 makes a repeated close do nothing; moves and the destructor rely on that.
void FileReader::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

// May deliver fewer bytes than the buffer holds before the end is reached, so callers loop until
// 0. An empty buffer also gives 0.
IoResult<std::size_t> FileReader::read(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return unexpected(last_error());
    }
}

bool is_owner_only(const std::string& path) {
    struct stat st;
    // 077 covers the group and other bits: 0600 leaves 0, while 0640 leaves 040 and fails.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

// With only "/a" present, "/a/b/c" recurses up to "/a", then makes "/a/b" and "/a/b/c". An empty
// path is success.
IoResult<void> create_directories(const std::string& path) {
    if (path.empty() || is_directory(path)) return {};
    std::string parent = parent_path(path);
    if (!parent.empty() && parent != path) {
        auto made = create_directories(parent);
        if (!made) return made;
    }
    // EEXIST is fine when the folder appeared after the check above; a file of that name stays an
    // error.
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && is_directory(path))) {
        return unexpected(last_error());
    }
    return {};
}

// Unlike in remove_tree, a missing path is an error here.
IoResult<void> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return unexpected(last_error());
    return {};
}

IoResult<void> rename_path(const std::string& from, const std::string& to) {
    if (auto failure = injected_rename_failure()) return unexpected(std::move(*failure));
    if (::rename(from.c_str(), to.c_str()) != 0) return unexpected(last_error());
    return {};
}

IoResult<std::vector<std::string>> list_directory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(last_error());
    return list_open_folder(fd);
}

}  // namespace quillmarsh::platform
