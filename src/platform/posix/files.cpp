#include "platform/files.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/listing.hpp"
#include "platform/posix/os_error.hpp"

namespace quillmarsh::platform {

IoResult<FileWriter> FileWriter::create(const std::string& path) {
    // Executable as far as the umask allows: on Windows any file may be run, and a program
    // unpacked on the host must start too.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0) return unexpected(last_error());
    return FileWriter(fd);
}

// write() may take only part of the bytes, so the rest goes round again; a call interrupted by a
// signal is repeated.
IoResult<void> FileWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<void> FileWriter::flush() {
    if (::fsync(static_cast<int>(handle_)) != 0) return unexpected(last_error());
    return {};
}

IoResult<void> flush_directory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unexpected(last_error());
    IoResult<void> result;
    if (::fsync(fd) != 0) result = unexpected(last_error());
    ::close(fd);
    return result;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

IoResult<void> FileWriter::close() {
    if (handle_ < 0) return {};
    int fd = static_cast<int>(handle_);
    // Cleared before the call, so a failed close is not tried again on a number that may by then
    // belong to another open file. A second close() is a success that does nothing.
    handle_ = -1;
    if (::close(fd) != 0) return unexpected(last_error());
    return {};
}

IoResult<std::uint64_t> file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return unexpected(last_error());
    return static_cast<std::uint64_t>(st.st_size);
}

// lstat describes the link itself, so a dangling link is still found.
LinkKind link_kind(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return LinkKind::SymbolicLink;
    return LinkKind::None;
}

namespace {

bool is_link_or_file_now(int error) { return error == ELOOP || error == ENOTDIR; }

// Deletes everything in the folder open at `fd` (which stays open), through descriptors: each
// folder is opened relative to its parent without following a link, so a folder swapped for a
// link on the way is deleted as a link and never entered.
IoResult<void> remove_contents(int fd) {
    int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return unexpected(last_error());
    auto names = list_open_folder(listing);
    if (!names) return unexpected(names.error());
    for (const auto& name : *names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return unexpected(last_error());
        }
        bool folder = S_ISDIR(st.st_mode);
        if (folder) {
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 && errno == ENOENT) continue;
            if (child < 0 && !is_link_or_file_now(errno)) return unexpected(last_error());
            if (child >= 0) {
                auto removed = remove_contents(child);
                ::close(child);
                if (!removed) return removed;
            } else {
                folder = false;
            }
        }
        if (::unlinkat(fd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            return unexpected(last_error());
        }
    }
    return {};
}

}  // namespace

IoResult<void> remove_tree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return unexpected(last_error());
    }
    // lstat never follows: a link to a folder is not S_ISDIR and goes with unlink.
    int fd = S_ISDIR(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0 && S_ISDIR(st.st_mode) && !is_link_or_file_now(errno)) {
        if (errno == ENOENT) return {};
        return unexpected(last_error());
    }
    if (fd < 0) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_error());
        return {};
    }
    auto removed = remove_contents(fd);
    ::close(fd);
    if (!removed) return removed;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_error());
    return {};
}

namespace {

IoResult<void> copy_file(const std::string& from, const std::string& to) {
    auto reader = FileReader::open(from);
    if (!reader) return unexpected(reader.error());
    auto writer = FileWriter::create(to);
    if (!writer) return unexpected(writer.error());
    // One buffer of 1 MiB serves every piece, so memory use does not grow with the file.
    std::string buffer(1 << 20, '\0');
    for (;;) {
        auto n = reader->read(buffer);
        if (!n) return unexpected(n.error());
        if (*n == 0) break;
        if (auto written = writer->write_all(std::string_view(buffer.data(), *n)); !written) return written;
    }
    // Closed by hand because the destructor would drop the error.
    return writer->close();
}

}  // namespace

IoResult<void> link_tree(const std::string& from, const std::string& to) {
    // An existing `to` is an error, so the tree is not merged into an old one. A later failure
    // leaves what was made so far.
    if (::mkdir(to.c_str(), 0777) != 0) return unexpected(last_error());
    auto names = list_directory(from);
    if (!names) return unexpected(names.error());
    for (const auto& name : *names) {
        std::string source = join_path(from, name);
        std::string target = join_path(to, name);
        struct stat st;
        if (::lstat(source.c_str(), &st) != 0) return unexpected(last_error());
        // Symbolic links and special files match neither branch and are left out.
        if (S_ISDIR(st.st_mode)) {
            if (auto made = link_tree(source, target); !made) return made;
        } else if (S_ISREG(st.st_mode)) {
            // Any failure to link, such as `to` being on another file system, leads to a copy. A
            // linked file shares its content with the original: writing to either in place changes
            // both.
            if (::link(source.c_str(), target.c_str()) != 0) {
                if (auto copied = copy_file(source, target); !copied) return copied;
            }
        }
    }
    return {};
}

// POSIX links do not distinguish folders from files, so the flag is unused.
IoResult<void> create_symbolic_link(const std::string& target, const std::string& link, bool) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return unexpected(last_error());
    return {};
}

IoResult<void> create_junction(const std::string&, const std::string&) {
    return unexpected(IoError{0, "junctions exist only on Windows"});
}

}  // namespace quillmarsh::platform
